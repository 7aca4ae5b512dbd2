// Test main of the gdi tests and the helpers of gdi_test_support.h.
//
// The tests on windows (NIMBREL_TEST_WINDOWS) put the layer together first,
// as the program's start-up does. (Every test program sees the test fonts
// only: tests/support/test_environment.cpp.)
#include "tests/gdi/gdi_test_support.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/internal/gdi_internal.h"
#ifdef NIMBREL_TEST_WINDOWS
#include "platform/layer.h"
#endif

namespace gdi_test {
namespace {

std::vector<RECT>* changedSink = nullptr;

void RecordChange(HWND, const RECT& r) {
  if (changedSink != nullptr) changedSink->push_back(r);
}

std::vector<RECT> changedRects;

}  // namespace

SurfaceDc::SurfaceDc(int width, int height, std::uint32_t fill, RECT clip, POINT origin, bool recording) {
  surface_.Resize(width, height, fill);
  changedRects.clear();
  changedSink = &changedRects;
  dc_ = host::gdi::CreateContext(&surface_, origin, clip, nullptr, &RecordChange, recording);
}

SurfaceDc::~SurfaceDc() {
  host::gdi::DestroyContext(dc_);
  changedSink = nullptr;
}

std::vector<RECT> SurfaceDc::TakeChanged() {
  // A context reports what it drew when the screen is next composed.
  host::FlushDrawing();
  return std::exchange(changedRects, {});
}

HFONT MakeFont(const std::u16string& face, LONG height, BYTE quality, LONG weight, BYTE italic) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfQuality = quality;
  lf.lfItalic = italic;
  face.copy(lf.lfFaceName, LF_FACESIZE - 1);
  return CreateFontIndirectW(&lf);
}

host::gdi::FontFace& FaceOf(HFONT font) {
  host::gdi::Font* record = host::gdi::FontFromHandle(font);
  if (record == nullptr) {
    ADD_FAILURE() << "not a live font";
    std::abort();
  }
  return *record->face;
}

int DrawChar(HDC dc, int x, int y, char16_t c) {
  SIZE size{};
  EXPECT_TRUE(GetTextExtentExPointW(dc, &c, 1, 0, nullptr, nullptr, &size));
  EXPECT_TRUE(ExtTextOutW(dc, x, y, ETO_OPAQUE, nullptr, &c, 1, nullptr));
  return size.cx;
}

}  // namespace gdi_test

int main(int argc, char** argv) {
#ifdef NIMBREL_TEST_WINDOWS
  host::InstallLayer();
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
