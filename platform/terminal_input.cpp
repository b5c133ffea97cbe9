// The terminal backend's input: curses reads the terminal's bytes and matches the sequences its
// terminal description names; the key decoder turns what it hands back into characters and PC
// scan codes. Sequences the description lacks are taught to curses on the first read; an Escape
// curses could not match is followed by reading what came with it. Waiting for input also wakes
// for a window size change, and a terminal that has gone away ends the program as a hangup would.
#include <poll.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <string>

#include "console.h"
#include "terminal_backend.h"
#include "terminal_guard.h"

namespace platform::terminal {
namespace {

constexpr int SequenceByteWaitMs = 10;
constexpr int PrivateKeyCodes = 1000;

// Only a code that some sequence is bound to can have a name above the table of standard keys;
// the cheap test spares the name look-up, which spells out every bound sequence.
bool CodeHasName(int code) { return has_key(code) == TRUE && keyname(code) != nullptr; }

}  // namespace

// Control characters stay characters, even where the terminal description names one as a key
// (Backspace as 127, suspend as Ctrl-Z). Sequences terminals send that the description lacks get
// private key codes.
void TerminalBackend::TeachKeys() {
  for (char control = 1; control < ' '; ++control) {
    const char bytes[2] = {control, '\0'};
    if (control != key::Escape && key_defined(bytes) > 0) define_key(bytes, 0);
  }
  if (key_defined("\x7f") > 0) define_key("\x7f", 0);
  int code = PrivateKeyCodes;
  for (const std::string& sequence : FallbackSequences()) {
    if (key_defined(sequence.c_str()) != 0) continue;
    while (CodeHasName(code)) ++code;
    std::u32string rest(sequence.begin() + 1, sequence.end());
    auto keys = KeysAfterEscape(rest, false);
    if (!keys || keys->size() != 1) continue;
    if (define_key(sequence.c_str(), code) == OK) decoder_.Bind(code++, keys->front());
  }
}

TerminalBackend::Input TerminalBackend::ReadInput(int timeoutMs) {
  wtimeout(stdscr, timeoutMs);
  wint_t ch = 0;
  int result = wget_wch(stdscr, &ch);
  if (result == KEY_CODE_YES) return {InputKind::KeyCode, static_cast<int>(ch)};
  if (result == OK) return {InputKind::Character, static_cast<int>(ch)};
  return {InputKind::None, 0};
}

void TerminalBackend::QueueKeyCode(int code) {
  if (code == KEY_RESIZE) {
    NoteResize();
    return;
  }
  Queue(decoder_.Decode(code));
}

// Curses hands back an Escape on its own when what follows matches no key it knows (or when
// nothing follows within the Escape delay). What comes with it decides: Alt with a key, a
// sequence to decode or drop, or the Escape key itself.
KeyList TerminalBackend::ReadAfterEscape() {
  std::u32string rest;
  for (;;) {
    if (auto keys = KeysAfterEscape(rest, false)) return *keys;
    Input input = ReadInput(rest.empty() ? 0 : SequenceByteWaitMs);
    if (input.kind == InputKind::Character) {
      rest.push_back(static_cast<char32_t>(input.value));
      continue;
    }
    KeyList keys = *KeysAfterEscape(rest, true);
    if (input.kind == InputKind::KeyCode) {
      Queue(keys);
      QueueKeyCode(input.value);
      return {};
    }
    return keys;
  }
}

// Reads what curses has without waiting and queues its keys (possibly none, for a dropped
// sequence). False when there was nothing to read. Curses may hold input the terminal has
// already delivered, so this comes before any poll of the terminal.
bool TerminalBackend::FetchKeys() {
  Input input = ReadInput(0);
  switch (input.kind) {
    case InputKind::None:
      return false;
    case InputKind::KeyCode:
      QueueKeyCode(input.value);
      return true;
    case InputKind::Character:
      if (input.value == key::Escape) {
        Queue(ReadAfterEscape());
      } else {
        Queue(KeysForCharacter(static_cast<char32_t>(input.value)));
      }
      return true;
  }
  return false;
}

// Waits for the terminal to send something or for the window to change size. A terminal that
// has gone away ends the program as a hangup would.
void TerminalBackend::WaitForInput() {
  std::array<pollfd, 2> watched = {{{STDIN_FILENO, POLLIN, 0}, {ResizeWakeFd(), POLLIN, 0}}};
  if (poll(watched.data(), watched.size(), -1) <= 0) return;
  short gone = POLLHUP | POLLERR | POLLNVAL;
  if ((watched[0].revents & gone) != 0 && (watched[0].revents & POLLIN) == 0) {
    raise(SIGHUP);
    End(1, "");
  }
}

// Keys are taught to curses when they are first read, so that the first screen need not wait for
// it: curses reads nothing from the terminal before then.
void TerminalBackend::TeachKeysOnce() {
  if (keysTaught_) return;
  TeachKeys();
  keysTaught_ = true;
}

Key TerminalBackend::ReadKey() {
  TeachKeysOnce();
  for (;;) {
    HandleResize();
    DropHiddenKeys();
    while (pending_.empty() && FetchKeys()) {
    }
    if (!pending_.empty()) {
      Key next = pending_.front();
      pending_.pop_front();
      return next;
    }
    WaitForInput();
  }
}

bool TerminalBackend::KeyReady() {
  TeachKeysOnce();
  HandleResize();
  DropHiddenKeys();
  while (pending_.empty() && FetchKeys()) {
  }
  return !pending_.empty();
}

}  // namespace platform::terminal
