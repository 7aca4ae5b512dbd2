// main() of the tests that make windows or look resources up in their own
// process: the layer put together and the program's resources registered,
// as the program's own start-up does, then GoogleTest.
#include <gtest/gtest.h>

#include "platform/layer.h"
#include "resources/resources.h"

int main(int argc, char** argv) {
  host::InstallLayer();
  InstallProgramResources();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
