// Drawing a recording again: its steps into any sink, its batches through a callback (the
// scene draws them from GPU-side buffers) or as immediate primitives.
#pragma once

#include <cstddef>
#include <functional>

#include "DrawRecording.h"

/// Sends the recording's steps to `sink` in order; batch draws go to `drawBatch`. With
/// `leaveOutOptional` the steps between an optional part's begin and end are left out.
void ReplayRecording(const DrawRecording& recording, PrimitiveSink& sink,
                     const std::function<void(const DrawOp&)>& drawBatch, bool leaveOutOptional = false);

/// Sends indices first ... first + count - 1 of a batch as one immediate primitive, each
/// vertex with the attributes the batch carries.
void SendBatchImmediate(const GeometryBatch& batch, std::size_t first, std::size_t count, PrimitiveSink& sink);
