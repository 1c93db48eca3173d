// Ribbonize on surfaces that are valid but degenerate: it finishes, or stops with its
// clear messages, in bounded time; it never hangs or crashes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Ribbonize.h"
#include "TestFiles.h"

namespace {

struct P {
  double x, y, z;
};

// A bicubic patch over [0, 1]^2 on a 4 x 4 net given row by row (u index major), with
// the given segments (uStart vStart uEnd vEnd each).
std::string BicubicText(const std::vector<std::vector<P>>& net, double tolerance,
                        const std::vector<std::vector<double>>& segments) {
  std::string t = "3 8 4\n0 0 0 0 1 1 1 1\n3 8 4\n0 0 0 0 1 1 1 1\n";
  for (const auto& row : net)
    for (const P& p : row) t += fmt::format("{} {} {}\n", p.x, p.y, p.z);
  t += fmt::format("{}\n{}\n", tolerance, segments.size());
  for (const auto& s : segments) t += fmt::format("{} {} {} {}\n", s[0], s[1], s[2], s[3]);
  return t;
}

struct Outcome {
  bool finished = false;  // exited within the time limit
  int status = 0;         // RibbonizeMain's result
  std::string err;
};

// Runs Ribbonize in a child process with a time limit.
Outcome RunLimited(const std::string& spline, const std::string& mesh, unsigned seconds) {
  TempDir io;
  const std::string errPath = io.Path("err.txt");
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(seconds);
    std::FILE* out = std::fopen("/dev/null", "w");
    std::FILE* err = std::fopen(errPath.c_str(), "w");
    ::dup2(::fileno(err), 2);  // the surface's own messages go to standard error
    std::setvbuf(err, nullptr, _IONBF, 0);
    const char* argv[] = {"Ribbonize", spline.c_str(), mesh.c_str()};
    const int status = RibbonizeMain(3, argv, Console{out, err});
    std::fclose(err);
    ::_exit(status & 0xff);
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  Outcome o;
  o.finished = WIFEXITED(raw);
  o.status = o.finished ? (signed char)WEXITSTATUS(raw) : 0;
  o.err = ReadFile(errPath);
  return o;
}

TEST(RibbonizePathological, DegenerateSurfacesEndWithTheirMessages) {
  std::vector<std::vector<P>> flat(4, std::vector<P>(4));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) flat[std::size_t(i)][std::size_t(j)] = {double(i), double(j), 0.3 * ((i + j) % 2)};
  // The first row collapsed into one point: along u = 0 the surface has no extent in v,
  // so E G - F^2 is 0 on that border (a cone's apex edge).
  auto collapsed = flat;
  for (P& p : collapsed[0]) p = {0, 1.5, 0};
  // Two neighbouring rows coincide: the partials vanish on a line inside the patch.
  auto coincident = flat;
  coincident[2] = coincident[1];
  struct Case {
    const char* name;
    std::vector<std::vector<P>> net;
    std::vector<std::vector<double>> segments;
    const char* says;  // a message the run must give, or null
  };
  // The collapsed border is the point of a gore; the geodesic from its end starts on the
  // degenerate metric.
  const Case cases[] = {{"collapsed edge", collapsed, {{0, 0, 0, 1}, {0, 0, 0.5, 1}, {1, 0, 1, 1}},
                         "The denominator 2.0*(E*G-F*F) is zero! (first at u = 0, v = 0;"},
                        {"coincident rows", coincident, {{0, 0, 0, 1}, {0.3, 0, 0.3, 1}, {0.5, 0, 0.5, 1}, {1, 0, 1, 1}},
                         nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string spline = dir.Path("surface.spl");
    WriteFile(spline, BicubicText(c.net, 0.002, c.segments));
    const Outcome o = RunLimited(spline, dir.Path("strips.m"), 240);
    ASSERT_TRUE(o.finished) << "Ribbonize did not end within the time limit";
    EXPECT_TRUE(o.status == 0 || o.status == -5) << o.status << "\n" << o.err;
    // The run's own report and, when it stopped early, the reason are on the error stream.
    EXPECT_NE(std::string::npos, o.err.find("#. strips: ")) << o.err;
    if (o.status == -5) {
      EXPECT_NE(std::string::npos, o.err.find("Ribbonize: ")) << o.err;
    }
    if (c.says) {
      EXPECT_NE(std::string::npos, o.err.find(c.says)) << o.err;
    }
    EXPECT_FALSE(ReadFile(dir.Path("strips.m")).empty());
  }
}

}  // namespace
