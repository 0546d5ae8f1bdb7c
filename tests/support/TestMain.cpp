#include "Logging/CLogInstance.h"
#include "module/Quillon.h"
#include "support/CapturingLogger.h"

#include <gmock/gmock.h>

namespace QuillonTest {

CapturingLogger& capturedLog()
{
    // Owned by the process's log instance once installed.
    static CapturingLogger* logger = new CapturingLogger;
    return *logger;
}

}  // namespace QuillonTest

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    // Test programs carry the module's resources themselves.
    Tessel::setResourceModule(::GetModuleHandleW(nullptr));
    delete ETWLogging::ReplaceLogger(&QuillonTest::capturedLog());
    return RUN_ALL_TESTS();
}
