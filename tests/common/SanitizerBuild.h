#pragma once
// Whether this test program is built with AddressSanitizer. A few exhaustive tests run a
// part of their cases there (enough to reach every code path under the sanitizers' checks)
// and all of them in the normal build, where they cost a fraction of the time.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#else
inline constexpr bool kSanitizerBuild = false;
#endif
