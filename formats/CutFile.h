// Cut files: a count and pairs of vertex indices naming the half-edges to mark as cuts
// (Mesh::LoadCuts, Mesh::ClearCuts). Problems with single pairs are written as messages,
// one line each, to standard error unless a handler is installed.
#pragma once

/// Receives one message of LoadCuts: a whole line, ending in "\n".
using CutMessageHandler = void (*)(const char* text, void* context);

/// Installs the handler (null: standard error) and its context; returns the previous
/// handler.
CutMessageHandler SetCutMessageHandler(CutMessageHandler handler, void* context = nullptr);
