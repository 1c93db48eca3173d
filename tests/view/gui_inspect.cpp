// Inspecting a mesh in the viewer under a real X display (Xvfb): the Mesh Info page and
// the defect overlays of the View menu.
#include <sstream>

#include "CMeshInfoBox.h"
#include "CommandIds.h"
#include "GuiHarness.h"
#include "InspectOverlay.h"
#include "TavoCli.h"

namespace {

class InspectTest : public GuiTest {
 protected:
  // The client point where the view shows a position of the mesh.
  static QPoint At(CTavoView* v, const double filePos[3]) {
    double scene[3];
    ToScene(v->Renderer().Fit(), filePos, scene);
    return ProjectInView(v->Renderer(), scene).toPoint();
  }
  static QRgb Rgb(Rgb8 c) { return qRgb(c.r, c.g, c.b); }
};

}  // namespace

TEST_F(InspectTest, MeshInfoShowsWhatInfoPrintsForTheActiveDocument) {
  frame->UpdateCommandUi();
  EXPECT_FALSE(frame->Action(ID_VIEW_MESH_INFO)->isEnabled());  // no document
  for (const char* name : {"tagged-patch.m", "octahedron.ply"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(nullptr, OpenExample(name));
    frame->UpdateCommandUi();
    ASSERT_TRUE(frame->Action(ID_VIEW_MESH_INFO)->isEnabled());
    frame->Action(ID_VIEW_MESH_INFO)->trigger();
    CMeshInfoBox* box = frame->MeshInfoBox();
    ASSERT_NE(nullptr, box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    std::ostringstream out, err;
    const std::string path = ExamplePath(name);
    const char* argv[] = {"tavo", "--info", path.c_str()};
    ASSERT_EQ(0, RunHeadless(3, argv, out, err)) << err.str();
    EXPECT_EQ(out.str(), box->Text().toStdString());
    EXPECT_NE(std::string::npos, out.str().find("boundary loops: "));
    EXPECT_EQ("Mesh Info - " + std::string(name), box->windowTitle().toStdString());
  }
  EXPECT_EQ(1, int(frame->findChildren<CMeshInfoBox*>().size()));  // one page, shown again
  frame->OnCommand(ID_FILE_NEW);
  Settle();
  frame->UpdateCommandUi();
  EXPECT_FALSE(frame->Action(ID_VIEW_MESH_INFO)->isEnabled());  // a document without a mesh
}

TEST_F(InspectTest, ShowBoundaryAndShowNonManifoldAreCheckedTogglesThatDrawInTheView) {
  CTavoView* view = OpenExample("tagged-patch.m");  // an open grid: its outer edges are its boundary
  ASSERT_NE(nullptr, view);
  Mesh* mesh = view->GetDocument()->GetMesh();
  const double* a = mesh->vertices[1].pos;  // vertices 1 and 2 lie on the lower side
  const double* b = mesh->vertices[2].pos;
  const double side[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
  const QRgb boundary = Rgb(InspectOverlay::kBoundaryColor);
  auto pixel = [&] { return ViewPixel(view->grabFramebuffer(), At(view, side)) & 0xFFFFFF; };
  EXPECT_NE(boundary & 0xFFFFFF, pixel());
  for (int id : {ID_SHOW_BOUNDARY, ID_SHOW_NON_MANIFOLD}) {
    frame->UpdateCommandUi();
    EXPECT_TRUE(frame->Action(id)->isEnabled());
    EXPECT_FALSE(frame->Action(id)->isChecked());
    frame->Action(id)->trigger();
    EXPECT_TRUE(frame->Action(id)->isChecked());
  }
  EXPECT_TRUE(view->Overlay().showBoundary);
  EXPECT_TRUE(view->Overlay().showNonManifold);
  EXPECT_EQ(boundary & 0xFFFFFF, pixel());
  frame->Action(ID_SHOW_BOUNDARY)->trigger();
  EXPECT_NE(boundary & 0xFFFFFF, pixel());
}
