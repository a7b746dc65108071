// The question boxes on a real display. Disabled by default (CI has no display); run by
// scripts/gui-check.sh under Xvfb, which looks at them and answers with Esc.
#ifdef _WIN32
#include <gtest/gtest.h>

#include "app/message_boxes.h"
#include "settings/text_services.h"

namespace {

TEST(QuestionBoxDisplayTest, DISABLED_EscEndsBothBoxesWithCancel) {
    g_instance = GetModuleHandleA(nullptr);
    EXPECT_EQ(askQuestion(0x3C, 46, 47, 48, nullptr, "C:\\Data\\Nov\xe1 slo\x9eka"), IDCANCEL);
    EXPECT_EQ(askQuestion(0x1C0, 46, 174, 173, nullptr, "C:\\Data\\zpr\xe1va.txt"), IDCANCEL);
}

} // namespace
#endif
