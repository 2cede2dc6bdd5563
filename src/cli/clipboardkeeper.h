#pragma once

#include <QByteArray>

// An X11 selection lives only as long as the program that owns it: the text a command puts on the
// clipboard would be gone once `tobrix run` has ended. When no clipboard manager is there to take
// it, a small detached process of our own keeps serving the text until another program takes the
// clipboard (then it ends), as xclip and xsel do. A newer keeper replaces an older one the same way,
// so a session has at most one.
namespace ClipboardKeeper {

// The argument that starts this executable as a keeper.
inline constexpr char kArgument[] = "--keep-clipboard";

// In the command's process, before it exits: hands `utf8` to a detached keeper when this process
// owns the clipboard on X11 and no clipboard manager runs. Returns once the keeper owns the
// clipboard, or has failed (the text then goes with this process, as before).
void handOver(const QByteArray &utf8);

// The keeper itself: the text on standard input, a byte on standard output once the clipboard is
// ours. Ends when another program takes the clipboard or the display goes away.
int keep();

} // namespace ClipboardKeeper
