// console_keys KEYS PROGRAM: presses KEYS on this console, as a person at
// it would, then runs PROGRAM on the same console and exits with its status.
// In KEYS, "|" is Enter and "^Z" is Ctrl-Z; any other byte is that key.
// For the keys that a Unix terminal cannot send to Wine's console: it takes
// Ctrl-Z there for an editing key, not for the character that Windows'
// console hands to the program.

#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

namespace {

void press(std::vector<INPUT_RECORD>& events, wchar_t character, WORD key, DWORD modifiers = 0)
{
    for (const BOOL down : {TRUE, FALSE}) {
        INPUT_RECORD event{};
        event.EventType = KEY_EVENT;
        event.Event.KeyEvent.bKeyDown = down;
        event.Event.KeyEvent.wRepeatCount = 1;
        event.Event.KeyEvent.wVirtualKeyCode = key;
        event.Event.KeyEvent.uChar.UnicodeChar = character;
        event.Event.KeyEvent.dwControlKeyState = modifiers;
        events.push_back(event);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::vector<INPUT_RECORD> events;
    for (std::string_view keys = argv[1]; !keys.empty(); keys.remove_prefix(1)) {
        if (keys.starts_with("^Z")) {
            press(events, 0x1A, 'Z', LEFT_CTRL_PRESSED);
            keys.remove_prefix(1);
        } else if (keys.front() == '|') {
            press(events, L'\r', VK_RETURN);
        } else {
            press(events, static_cast<wchar_t>(keys.front()), 0);
        }
    }
    DWORD written = 0;
    if (!WriteConsoleInputW(
            GetStdHandle(STD_INPUT_HANDLE), events.data(), static_cast<DWORD>(events.size()), &written)
        || written != events.size())
        return 3;

    std::string command_line = std::string("\"") + argv[2] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(
            argv[2], command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 4;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
