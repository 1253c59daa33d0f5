// Replays every input in tests/robustness/cases/: what fuzzing found and the degenerate scenes
// (not-a-number and infinite values, near-singular transforms) written by hand beside them.
// Each must load or fail cleanly in the process and through the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "robustness/outcome.h"
#include "robustness/render_input.h"
#include "support/test_support.h"

namespace {

using testing_support::readFile;

const std::string CasesDir = std::string(ORV_SOURCE_DIR) + "/tests/robustness/cases";

std::vector<std::string> caseNames() { return testing_support::listFiles(CasesDir); }

TEST(FuzzRegressionTest, EveryCaseLoadsOrFailsCleanly) {
    const std::vector<std::string> names = caseNames();
    ASSERT_FALSE(names.empty()) << "no cases in " << CasesDir;
    const std::string dir = testing_support::makeTempDir();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string text = readFile(CasesDir + "/" + name);
        EXPECT_NO_THROW(robustness::loadAndRender(text));
        // The program at its usual settings, so the tree and the shadow loops see the
        // case at a real image size.
        ::unlink((dir + "/out.bmp").c_str());
        testing_support::writeFile(dir + "/case.ray", text);
        const auto r = testing_support::runOrv("-r 5 -w 40 case.ray out.bmp", dir);
        robustness::expectOrderlyRun(r, dir + "/out.bmp");
    }
}

}  // namespace
