/*
 * Checks that a box which waits for a key is visible during the wait, takes exactly one key and
 * then leaves the screen as it was. The fixture paints a menu first, so there is something behind
 * the box to bring back. Keys are queued on the scripted front end before the call, and the front
 * end keeps a picture of the screen for the wait, which is the only way to see the box after it
 * has gone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/console/console.h"
#include "platform/console/dos_keys.h"
#include "platform/console/keyboard.h"
#include "platform/run/machine.h"
#include "platform/scripted/scripted_front_end.h"
#include "support/case_names.h"
#include "support/golden_screen.h"
#include "tui/message_box.h"
#include "tui/screen_pages.h"

namespace qel {
namespace {

using test::AttributeAt;
using test::ExpectScreenMatches;
using test::ScreenBytes;

// At 92 characters and with no bar in it, this text is wider than the screen, so the box has to
// break it into lines itself.
constexpr std::string_view kMessage =
    "The upgrade to QEL V6.2plus has ended. Press any key to leave the program and return to DOS.";

// The screen the program shows when it waits on a box: the menu behind it.
class WaitKeyBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetColour(14, 1);
    ClearScreen();
    ShowMessageBox(5, 8, 7, "|       1. Perform Upgrade         |       2. Quit to DOS|", 4, 1,
                   "Upgrade To QEL V6.2plus Today !");
    SetCursor(21, 32);
    PrintText("Your choice: ");
  }
  ScriptedFrontEnd frontEnd;
  MachineScope scope{frontEnd};
};

TEST_F(WaitKeyBoxTest, ShowsTheBoxWhileWaiting) {
  // Queued first because WaitKeyBox returns only after a key; with an empty queue it ends in
  // KeysRanOut, as the last test shows.
  frontEnd.Type("x");
  WaitKeyBox(kMessage);
  ASSERT_EQ(frontEnd.screensAtWait.size(), 1u);
  const ScreenImage& seen = frontEnd.screensAtWait[0];
  ExpectScreenMatches("wait_key_box", seen);
  EXPECT_NE(ScreenBytes(seen, 8, 1, 80).find(" Press a key "), std::string::npos);
  EXPECT_EQ(AttributeAt(seen, 9, 22), MakeAttribute(15, 3));
}

struct KeyCase {
  const char* what;
  std::function<void(ScriptedFrontEnd&)> press;  // the key for the box, then more
  std::string nextKey;                           // what the following read yields
};

class AnyKey : public WaitKeyBoxTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(AnyKey, EndsTheWaitAfterExactlyOneKeyWithTheScreenAsBefore) {
  const KeyCase& c = GetParam();
  // The C++ literal is two characters, a backslash and a tilde. One press of F1 therefore yields
  // two reads: the box takes the backslash and the tilde must remain for the next ReadKey.
  AssignFunctionKey(1, "\\~");
  c.press(frontEnd);
  // Taken by value, before the box is drawn, so that later drawing cannot change what the result
  // is compared with.
  const ScreenImage before = ReadScreenImage();
  const ScreenPageBlock blockBefore = ScreenPages();

  WaitKeyBox(kMessage);

  EXPECT_EQ(ReadScreenImage(), before) << c.what;
  EXPECT_EQ(frontEnd.screensAtWait.size(), 1u) << c.what << ": one blocking wait";
  // Shows that one whole key was used and no more. An extended key must not leave its scan code
  // behind, and the second queued key must still be there.
  EXPECT_EQ(ReadKey(), c.nextKey) << c.what;
  EXPECT_EQ(CurrentForeground(), 14);
  EXPECT_EQ(CurrentBackground(), 1);
  // The box borrows page 3 and no other.
  for (int offset = 0; offset < 8 * kScreenBytes; ++offset) {
    // Pages count from 0 and are kScreenBytes long, so this skips the fourth of the eight. The
    // assertion below stops at the first differing byte instead of reporting thousands.
    if (offset / kScreenBytes == 3) continue;
    ASSERT_EQ(ScreenPages()[offset], blockBefore[offset]) << "block byte " << offset;
  }
}

INSTANTIATE_TEST_SUITE_P(
    MessageBox, AnyKey,
    ::testing::Values(KeyCase{"a character", [](ScriptedFrontEnd& fe) { fe.Type("yz"); }, "z"},
                      KeyCase{"an extended key",
                              [](ScriptedFrontEnd& fe) {
                                fe.PressExtended(scan::kUp);
                                fe.Type("z");
                              },
                              "z"},
                      KeyCase{"the first character of a function-key string",
                              [](ScriptedFrontEnd& fe) { fe.PressExtended(scan::kF1); }, "~"}),
    test::NameFromMember<&KeyCase::what>{});

TEST_F(WaitKeyBoxTest, WaitsWhenNoKeyHasBeenPressed) {
  EXPECT_THROW(WaitKeyBox(kMessage), KeysRanOut);
}

}  // namespace
}  // namespace qel
