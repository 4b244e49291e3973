// main() of the engine tests: the engine's diagnostic lines stay quiet unless DRAVOLIN_LOG=1
// (a test that reads them switches them on through LogCapture).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/DravoLog.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* log = std::getenv("DRAVOLIN_LOG");
  dravo::SetLogEnabled(log && std::string(log) == "1");
  return RUN_ALL_TESTS();
}
