/*
 * Turns a command line into a TavoArgs and runs the commands that need nothing but text streams.
 * ParseTavoArgs registers the options with a CommandLine, copies the values that were given into
 * the optionals of TavoArgs, and leaves it to ChooseCommand to pick the command and refuse what
 * does not fit it. RunHeadless then dispatches on that command. Info and Convert do the mesh work,
 * and the text and JSON reports draw on the same Mesh and MeshHealth. Exit statuses are 0 for
 * success, 1 when a file fails and 2 when the command line does.
 */
#include "TavoCli.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "CommandLine.h"
#include "FileReport.h"
#include "Formats.h"
#include "Mesh.h"
#include "MeshHealth.h"

namespace {

// Counts the flags on the mesh itself, as the reports take this figure from the vertices and not
// from MeshHealth. The text and the JSON both call it, which keeps the two equal. A mesh without
// vertices gives 0.
int BoundaryVertices(const Mesh& m) {
  int n = 0;
  for (int v = 0; v < m.vertexCount; ++v) n += m.vertices[v].boundary ? 1 : 0;
  return n;
}

// With a plain {} fmt writes the shortest digits that read back as the same double, whatever the
// locale: 0.1, 2 and -3.5 give "0.1 2 -3.5".
std::string Triple(const double v[3]) { return fmt::format("{} {} {}", v[0], v[1], v[2]); }

// The lines that follow the counts the viewer shows: the mesh's health.
std::string HealthText(const MeshHealth& h) {
  std::string byCorners;
  // The separator goes in front of each entry but the first, so the entries (3, 10) and (4, 2)
  // give "3: 10, 4: 2". With no entries the string stays empty and the text below says "none".
  for (const auto& [corners, faces] : h.facesByCorners)
    byCorners += fmt::format("{}{}: {}", byCorners.empty() ? "" : ", ", corners, faces);
  std::string text = fmt::format(
      "edges: {}\ntriangles: {}\nfaces by corners: {}\ncomponents: {}\nboundary edges: {}\nboundary loops: {}\n"
      "non-manifold edges: {}\nnon-manifold vertices: {}\nisolated vertices: {}\nduplicate positions: {}\n"
      "degenerate faces: {}\nclosed: {}\narea: {}\n",
      h.edges, h.triangles, byCorners.empty() ? "none" : byCorners, h.components, h.boundaryEdges, h.boundaryLoops,
      h.nonManifoldEdges, h.nonManifoldVertices, h.isolatedVertices, h.duplicatePositions, h.degenerateFaces,
      h.closed ? "yes" : "no", h.area);
  // The volume is optional. Its line is printed even without a value, so each file's report has
  // the same lines in the same order.
  text += h.volume ? fmt::format("volume: {}\n", *h.volume) : std::string("volume: none\n");
  text += h.hasBounds ? "bounding box size: " + Triple(h.size) + "\n" : std::string("bounding box size: none\n");
  return text;
}

using Json = nlohmann::ordered_json;

// The start of a file's JSON object, used both for a mesh that was read and for one that failed.
// The format comes from the path alone, so a file that cannot be read still gets one; it is null
// when FormatOfPath knows none.
Json JsonOfFile(const std::string& path) {
  Json file;
  file["path"] = path;
  const char* format = FormatOfPath(path.c_str());
  file["format"] = format ? Json(format) : Json(nullptr);
  return file;
}

// The same figures as the text, under the same names in snake case. nlohmann writes
// numbers by itself, the same in every locale, with as many digits as read back the same.
Json JsonOfInfo(const std::string& path, const Mesh& mesh, const MeshHealth& h) {
  Json j = JsonOfFile(path);
  j["vertices"] = h.vertices;
  j["faces"] = h.faces;
  j["half_edges"] = h.halfEdges;
  j["boundary_vertices"] = BoundaryVertices(mesh);
  j["normals_from_file"] = mesh.normalsGiven != 0;
  j["face_types"] = mesh.faceTypes.exists();
  j["edges"] = h.edges;
  j["triangles"] = h.triangles;
  // Made an object explicitly, because a default Json is null: a mesh without faces then gives {}
  // here. JSON keys are strings, so faces with 3 corners are counted under "3".
  Json byCorners = Json::object();
  for (const auto& [corners, faces] : h.facesByCorners) byCorners[std::to_string(corners)] = faces;
  j["faces_by_corners"] = byCorners;
  j["components"] = h.components;
  j["boundary_edges"] = h.boundaryEdges;
  j["boundary_loops"] = h.boundaryLoops;
  j["non_manifold_edges"] = h.nonManifoldEdges;
  j["non_manifold_vertices"] = h.nonManifoldVertices;
  j["isolated_vertices"] = h.isolatedVertices;
  j["duplicate_positions"] = h.duplicatePositions;
  j["degenerate_faces"] = h.degenerateFaces;
  j["closed"] = h.closed;
  j["area"] = h.area;
  // A missing volume is written as null and not left out, so a reader of the JSON finds the same
  // keys for each mesh that was read.
  j["volume"] = h.volume ? Json(*h.volume) : Json(nullptr);
  if (h.hasBounds) {
    // Builds the array explicitly, so the three numbers become [x, y, z] in each of the three
    // entries below.
    auto triple = [](const double v[3]) { return Json::array({v[0], v[1], v[2]}); };
    j["bounds"] = {{"min", triple(h.min)}, {"max", triple(h.max)}, {"size", triple(h.size)}};
  } else {
    j["bounds"] = nullptr;
  }
  return j;
}

// Reads each file and prints its figures, as text or as one JSON array with one object
// per file. A file that cannot be read is named on `err` (and, in JSON, gives an object
// with its `error`); the others are still reported, and the status is then 1.
int Info(const std::vector<std::string>& paths, bool json, std::ostream& out, std::ostream& err) {
  // Becomes 1 at the first file that fails and is not set back by later files that succeed.
  int status = 0;
  Json files = Json::array();
  for (const std::string& path : paths) {
    Mesh mesh;
    FileReport report;
    MeshHealth health;
    std::string problem;
    // The health is computed only for a mesh that loaded. Both kinds of failure end up in
    // `problem`, so one branch below reports them.
    if (!mesh.Load(path.c_str(), &report)) problem = report.message;
    else if (!ComputeMeshHealth(mesh, health)) problem = path + ": not enough memory for the mesh's health figures";
    // A warning belongs to a file that was still read. When the file failed, only the problem is
    // printed.
    if (problem.empty() && !report.warning.empty()) err << "tavo: " << report.warning << "\n";
    if (!problem.empty()) {
      err << "tavo: " << problem << "\n";
      status = 1;
      if (json) {
        // The failed file keeps its place in the array, with path, format and error but none of
        // the figures. Object i therefore belongs to argument i.
        files.push_back(JsonOfFile(path));
        files.back()["error"] = problem;
      }
      continue;
    }
    // Text goes out file by file, while JSON objects are collected and written after the loop,
    // since the output has to be a single array.
    if (json) files.push_back(JsonOfInfo(path, mesh, health));
    else out << MeshInfoText(path, mesh, health);
  }
  // Bytes of a path that are not UTF-8 are written as U+FFFD.
  if (json) out << files.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  return status;
}

// Loads and saves through one Mesh, the formats following from the paths. Nothing is written when
// the load fails. Either failure returns 1 with its message on `err`, and warnings leave the
// status at 0.
int Convert(const std::string& in, const std::string& outPath, std::ostream& err) {
  Mesh mesh;
  FileReport report;
  if (!mesh.Load(in.c_str(), &report)) {
    err << "tavo: " << report.message << "\n";
    return 1;
  }
  if (!report.warning.empty()) err << "tavo: " << report.warning << "\n";
  // What the output format cannot hold is named in one line; the file is written anyway.
  FileReport saved;
  // Saving has its own report, so a warning from loading is not printed a second time after it.
  if (!mesh.Save(outPath.c_str(), &saved)) {
    err << "tavo: " << saved.message << "\n";
    return 1;
  }
  if (!saved.warning.empty()) err << "tavo: " << saved.warning << "\n";
  return 0;
}

}  // namespace

// The first half of the text comes from the mesh and the second from `health`, so the two must
// belong together: call it with the figures that ComputeMeshHealth gave for this same mesh.
std::string MeshInfoText(const std::string& path, const Mesh& mesh, const MeshHealth& health) {
  std::string text = fmt::format(
      "{}\nvertices: {}\nfaces: {}\nhalf-edges: {}\nboundary vertices: {}\nnormals from file: {}\nface types: {}\n",
      path, mesh.vertexCount, mesh.faceCount, mesh.halfEdgeCount, BoundaryVertices(mesh),
      mesh.normalsGiven ? "yes" : "no", mesh.faceTypes.exists() ? "yes" : "no");
  // Without vertices there is nothing to bound, and `lo` and `hi` have no values until GetBounds
  // fills them, so that case is written as "none".
  if (mesh.vertexCount > 0) {
    double lo[3], hi[3];
    mesh.GetBounds(lo, hi);
    text += "bounding box: " + Triple(lo) + " " + Triple(hi) + "\n";
  } else {
    text += "bounding box: none\n";
  }
  return text + HealthText(health);
}

// The adjacent literals join into one constant string, so the pointer stays valid for the whole
// run and must not be freed. It goes to standard output for --help and to the error stream after a
// command line that was refused.
const char* TavoUsage() {
  return "Usage:\n"
         "  tavo [--face-types] [FILE...]\n"
         "                            open the viewer, with the given mesh files (and their\n"
         "                            faces coloured by their tags)\n"
         "  tavo --info [--json] FILE...\n"
         "                            print the counts, defects and measures of each mesh\n"
         "                            file (--json: as one JSON array, an object per file)\n"
         "  tavo --convert IN OUT     read IN and save it as OUT (formats by extension)\n"
         "  tavo --screenshot OUT.png [options] FILE\n"
         "  tavo --screenshot --output-dir DIR [options] FILE...\n"
         "       options: [--size WxH] [--mode N] [--material INDEX] [--face-types]\n"
         "       [--text-info] [--coord-frame] [--pick N] [--cuts FILE.cut] [--no-cuts]\n"
         "       [--view NAME] [--orbit A,B] [--fit] [--camera TEXT] [--ortho]\n"
         "       [--transparent] [--turntable N]\n"
         "                            render a view of FILE into a PNG file, without a\n"
         "                            window or display (default 800x600, mode 4 flat shade\n"
         "                            with lines, material 6 Gold); with --output-dir, one\n"
         "                            picture DIR/NAME.png of each FILE (NAME: its name\n"
         "                            without the extension). The camera looks at the\n"
         "                            origin from distance 3, unless: --view front, back,\n"
         "                            left, right, top, bottom or iso looks from that side\n"
         "                            and frames the model as the viewer's View menu does;\n"
         "                            --orbit turns the camera by A degrees about its up\n"
         "                            axis, then tilts it by B degrees; --fit frames the\n"
         "                            whole model as the viewer's windows do; --camera\n"
         "                            takes the line the viewer's View > Copy Camera puts\n"
         "                            on the clipboard (not with --view, --orbit or --fit).\n"
         "                            --ortho projects in parallel; --transparent gives the\n"
         "                            background alpha 0 instead of white; --turntable N\n"
         "                            writes N pictures OUT-000.png ... with the camera\n"
         "                            turned k/N of a full turn about the vertical (y) axis\n"
         "                            through its centre for picture k\n"
         "  tavo --help               show this text\n"
         "  tavo --version            show the program's version\n"
         "\n"
         "An option's value may also follow an equals sign (--size=320x240), and every\n"
         "argument after -- is a file.\n"
         "--info prints, per file, its path and then: vertices, faces, half-edges,\n"
         "boundary vertices, normals from file (yes/no), face types (yes/no), the\n"
         "bounding box (min x y z, max x y z) of the file's own coordinates,\n"
         "edges, triangles, faces by corners, components, boundary edges, boundary\n"
         "loops, non-manifold edges, non-manifold vertices, isolated vertices, duplicate\n"
         "positions, degenerate faces, closed (yes/no), area, volume (closed meshes\n"
         "only) and the bounding box size. --json gives the same figures in snake case\n"
         "with the file's path and format; a file that cannot be read gives an object\n"
         "with its error.\n"
         "The mesh keeps the file's own coordinates: --convert writes them as they\n"
         "were read (the viewer's windows fit the model into view, in double precision).\n"
         "What the output format cannot hold (colours, normals, texture coordinates,\n"
         "face tags, vertex ids) is named in one line on standard error.\n"
         "Files are read by extension: .m .obj .off .ply .smf .dat .wrl .tmp .gts .nff\n"
         ".bm! .stl; saved as .m .obj .off .ply .smf .stl.\n"
         "A file that cannot be read is named on standard error with the reason, and the\n"
         "exit status is not 0.\n";
}

namespace {

// The first option given that only --screenshot takes, or null.
const char* ScreenshotOnlyOption(const TavoArgs& a) {
  // The order of this table decides which name is reported: with both --fit and --size given, the
  // message names --size. A new option of --screenshot needs a row here, or the other commands
  // accept it silently. --face-types is absent because the viewer takes it too.
  const std::pair<bool, const char*> options[] = {
      {a.size.has_value(), "--size"},   {a.mode.has_value(), "--mode"},   {a.material.has_value(), "--material"},
      {a.orbit.has_value(), "--orbit"}, {a.pick.has_value(), "--pick"},   {a.cuts.has_value(), "--cuts"},
      {a.textInfo, "--text-info"},      {a.coordFrame, "--coord-frame"}, {a.noCuts, "--no-cuts"},
      {a.fit, "--fit"},                 {a.camera.has_value(), "--camera"}, {a.view.has_value(), "--view"},
      {a.ortho, "--ortho"},             {a.transparent, "--transparent"}, {a.turntable.has_value(), "--turntable"},
      {a.outputDir.has_value(), "--output-dir"}};
  for (const auto& [given, name] : options)
    if (given) return name;
  return nullptr;
}

// Sets the command that the options ask for; false with the reason when the options or
// the files do not fit it.
bool ChooseCommand(bool info, bool convert, TavoArgs& args, std::string& error) {
  // Taken before `output` may be emptied below. What counts is that the option was given, not that
  // it has a text.
  const bool screenshot = args.output.has_value();
  // In "--screenshot a.m b.m --output-dir D" the option's value is a.m and the files hold only
  // b.m. The block puts a.m back in front, giving a.m, b.m.
  if (screenshot && args.outputDir && !args.output->empty()) {
    // --screenshot's value is optional: with --output-dir the word after it is a mesh file.
    const std::string& first = *args.output;
    // The size test keeps end() - 4 inside the string. Only the path's own letters are lowered, so
    // OUT.PNG matches as well. The cast is needed because std::tolower is undefined for negative
    // char values.
    if (first.size() >= 4 && std::equal(first.end() - 4, first.end(), ".png", [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      error = "give --screenshot either OUT.png or --output-dir DIR, not both";
      return false;
    }
    args.files.insert(args.files.begin(), first);
    // Emptied but still set: an `output` that has a value goes on meaning that --screenshot was
    // given.
    args.output = std::string();
  }
  // Each flag counts as 0 or 1, so --info with --convert sums to 2 and is refused. A sum of 0 is
  // allowed and ends as the viewer.
  if (int(info) + int(convert) + int(screenshot) > 1) {
    error = "give only one of --info, --convert and --screenshot";
    return false;
  }
  if (args.json && !info) {
    error = "--json is an option of --info";
    return false;
  }
  if (screenshot) {
    args.command = TavoArgs::Command::Screenshot;
    // An empty `output` is an error only without a folder, as the pictures are then named after
    // the files. The number of files is tested last, since several are fine with --output-dir.
    if (args.outputDir && args.outputDir->empty()) error = "--output-dir needs a folder";
    else if (args.output->empty() && !args.outputDir) error = "--screenshot needs an output PNG file and a mesh file";
    else if (args.files.empty()) error = "--screenshot needs a mesh file";
    else if (args.files.size() > 1 && !args.outputDir)
      error = "--screenshot takes one mesh file; several need --output-dir DIR";
    return error.empty();
  }
  // From here on --screenshot was not given, so an option that belongs to it is refused for
  // --info, --convert and the viewer alike.
  if (const char* option = ScreenshotOnlyOption(args)) {
    error = std::string(option) + " is an option of --screenshot";
    return false;
  }
  if (info || convert) {
    args.command = info ? TavoArgs::Command::Info : TavoArgs::Command::Convert;
    // --convert must have exactly two files, because RunHeadless reads files[0] and files[1]
    // without checking. --info takes one or more.
    if (args.faceTypes) error = std::string("--face-types is not an option of ") + (info ? "--info" : "--convert");
    else if (info && args.files.empty()) error = "--info needs at least one mesh file";
    else if (convert && args.files.size() != 2) error = "--convert needs the file to read and the file to write";
    return error.empty();
  }
  // What is left is the viewer, which takes any number of files, including none.
  args.command = TavoArgs::Command::Viewer;
  return true;
}

}  // namespace

bool ParseTavoArgs(int argc, const char* const* argv, TavoArgs& args, std::string& error) {
  // Starts from the defaults, so nothing of an earlier parse stays in an `args` that is used
  // again.
  args = TavoArgs{};
  bool info = false, convert = false, help = false, version = false;
  // Ties an option's name to the optional it fills. The parser writes into `text` and `given`;
  // keeping them apart from the target lets an option given with an empty value differ from one
  // not given.
  struct Value {
    const char* name;
    const char* valueName;
    std::optional<std::string>* target;
    std::string text = {};
    bool given = false;
  } values[] = {{"--screenshot", "OUT.png", &args.output},   {"--size", "WxH", &args.size},
                {"--mode", "N", &args.mode},                  {"--material", "INDEX", &args.material},
                {"--orbit", "A,B", &args.orbit},              {"--pick", "N", &args.pick},
                {"--cuts", "FILE.cut", &args.cuts},           {"--camera", "TEXT", &args.camera},
                {"--view", "NAME", &args.view},               {"--turntable", "N", &args.turntable},
                {"--output-dir", "DIR", &args.outputDir}};
  CommandLine line;
  line.Flag("--info", &info);
  line.Flag("--json", &args.json);
  line.Flag("--convert", &convert);
  // The parser gets the addresses of the fields in `values`, so the loop must go by reference, and
  // the array has to stay in place until Parse has run.
  for (Value& v : values) line.Value(v.name, v.valueName, &v.text, &v.given);
  line.Flag("--face-types", &args.faceTypes);
  line.Flag("--text-info", &args.textInfo);
  line.Flag("--coord-frame", &args.coordFrame);
  line.Flag("--no-cuts", &args.noCuts);
  line.Flag("--fit", &args.fit);
  line.Flag("--ortho", &args.ortho);
  line.Flag("--transparent", &args.transparent);
  line.Flag("--help,-h", &help);
  line.Flag("--version", &version);
  const CommandLine::Outcome read = line.Parse(argc, argv, &args.files);
  // An unknown option has a message of its own, so it is tested before the general failure.
  if (!read.unknownOption.empty()) {
    error = "unknown option \"" + read.unknownOption + "\"";
    return false;
  }
  if (!read.ok) {
    error = read.problem;
    return false;
  }
  // Only options that were given set their optional. The others stay without a value, which is
  // what the has_value() tests in ScreenshotOnlyOption rely on.
  for (Value& v : values)
    if (v.given) *v.target = v.text;
  // Answered before ChooseCommand, so "tavo --info --help" shows the help although --info has no
  // file. With both given, --help wins over --version.
  if (help || version) {
    args.command = help ? TavoArgs::Command::Help : TavoArgs::Command::Version;
    return true;
  }
  return ChooseCommand(info, convert, args, error);
}

// Expects `args` as ParseTavoArgs leaves them; one filled by hand for Convert needs its two files.
// The viewer and --screenshot are not run here: they leave the switch and give the usage and
// status 2.
int RunHeadless(const TavoArgs& args, std::ostream& out, std::ostream& err) {
  switch (args.command) {
    case TavoArgs::Command::Help: out << TavoUsage(); return 0;
    case TavoArgs::Command::Version: out << "tavo " << TAVO_VERSION << "\n"; return 0;
    case TavoArgs::Command::Info: return Info(args.files, args.json, out, err);
    case TavoArgs::Command::Convert: return Convert(args.files[0], args.files[1], err);
    case TavoArgs::Command::Viewer:
    case TavoArgs::Command::Screenshot: break;
  }
  err << TavoUsage();
  return 2;
}

int RunHeadless(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  TavoArgs args;
  std::string error;
  if (!ParseTavoArgs(argc, argv, args, error)) {
    err << "tavo: " << error << "\n" << TavoUsage();
    return 2;
  }
  return RunHeadless(args, out, err);
}
