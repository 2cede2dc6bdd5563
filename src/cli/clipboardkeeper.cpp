/*
 * Keeps clipboard text alive on X11 after a command ends. handOver runs in the command's process.
 * It starts a detached copy of this executable with kArgument, feeds it the text through one pipe,
 * then waits on a second pipe for one byte meaning the copy now owns the clipboard. In that copy,
 * keep reads the text, opens its own display connection and lets Keeper take CLIPBOARD and answer
 * requests until another client takes it. Every libxcb call goes through the table behind xcb().
 * Large answers follow the INCR protocol, tracked per requesting window.
 */
#include "clipboardkeeper.h"

#include "core/dynamiclibrary.h"

#include <QFile>
#include <QString>

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ClipboardKeeper {

namespace {

// libxcb is already in the process of a command that used the clipboard (the display plugin loaded
// it); opening it here keeps it off the start of every other command.
#define XCB_FUNCTIONS(F)                                                                                               \
    F(xcb_connect)                                                                                                     \
    F(xcb_disconnect)                                                                                                  \
    F(xcb_connection_has_error)                                                                                        \
    F(xcb_get_setup)                                                                                                   \
    F(xcb_setup_roots_iterator)                                                                                        \
    F(xcb_screen_next)                                                                                                 \
    F(xcb_generate_id)                                                                                                 \
    F(xcb_flush)                                                                                                       \
    F(xcb_wait_for_event)                                                                                              \
    F(xcb_get_maximum_request_length)                                                                                  \
    F(xcb_intern_atom)                                                                                                 \
    F(xcb_intern_atom_reply)                                                                                           \
    F(xcb_create_window)                                                                                               \
    F(xcb_change_window_attributes)                                                                                    \
    F(xcb_change_property)                                                                                             \
    F(xcb_delete_property)                                                                                             \
    F(xcb_set_selection_owner)                                                                                         \
    F(xcb_get_selection_owner)                                                                                         \
    F(xcb_get_selection_owner_reply)                                                                                   \
    F(xcb_send_event)
DYNAMIC_TABLE(Xcb, XCB_FUNCTIONS)

const Xcb &xcb() {
    // Opened once, on the first call, and shared afterwards; Connection checks `loaded` before
    // making any call through the table.
    static const Xcb api = [] {
        Xcb a;
        a.open("libxcb.so.1");
        return a;
    }();
    return api;
}

struct Connection {
    xcb_connection_t *c = nullptr;
    int screen = 0;
    // Leaves c null when the table did not load, DISPLAY is unset or empty, or the connection came
    // back with an error; every caller tests c before anything else.
    Connection() {
        if (!xcb().loaded || qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        c = xcb().xcb_connect(nullptr, &screen);
        if (c && xcb().xcb_connection_has_error(c)) {
            xcb().xcb_disconnect(c);
            c = nullptr;
        }
    }
    ~Connection() {
        if (c)
            xcb().xcb_disconnect(c);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    xcb_atom_t atom(const char *name) const {
        // only_if_exists is 0, so the server creates the atom when it does not exist yet; a failed
        // request yields XCB_ATOM_NONE.
        const auto cookie = xcb().xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb().xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // Gives XCB_WINDOW_NONE both when nobody owns the selection and when the request failed.
    xcb_window_t owner(xcb_atom_t selection) const {
        const auto cookie = xcb().xcb_get_selection_owner(c, selection);
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
            xcb().xcb_get_selection_owner_reply(c, cookie, nullptr), &std::free);
        return reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    }

    xcb_screen_t *rootScreen() const {
        auto it = xcb().xcb_setup_roots_iterator(xcb().xcb_get_setup(c));
        // Steps to the screen number xcb_connect reported, but stops at the last screen listed, so
        // a number past the end gives the last root rather than running off the list.
        for (int i = 0; i < screen && it.rem > 1; ++i)
            xcb().xcb_screen_next(&it);
        return it.data;
    }
};

// Writes all of `data` to `fd`, through interruptions.
bool writeAll(int fd, const char *data, size_t size) {
    // A short write moves on by what was written; a zero or failing write, other than EINTR,
    // returns false with the rest unwritten.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The atoms a keeper answers to.
struct Atoms {
    xcb_atom_t clipboard, targets, timestamp, multiple, utf8, text, mimeUtf8, mimePlain, incr;
    explicit Atoms(const Connection &x)
        : clipboard(x.atom("CLIPBOARD")), targets(x.atom("TARGETS")), timestamp(x.atom("TIMESTAMP")),
          multiple(x.atom("MULTIPLE")), utf8(x.atom("UTF8_STRING")), text(x.atom("TEXT")),
          mimeUtf8(x.atom("text/plain;charset=utf-8")), mimePlain(x.atom("text/plain")), incr(x.atom("INCR")) {}
};

// A large text goes in pieces (the INCR protocol): each piece once the requestor deleted the last.
struct Transfer {
    // property and type are those of the request that started the transfer; offset counts the
    // bytes of data already written, 0 when only the INCR size has been announced.
    xcb_atom_t property;
    xcb_atom_t type;
    QByteArray data;
    qsizetype offset = 0;
};

class Keeper {
public:
    // The maximum request length counts 4-byte units: 65535 units give 262140 bytes, less 64 is
    // 262076, under the 262144 cap. A larger server limit is cut to that cap. The Latin-1 copy is
    // made once, for STRING and text/plain.
    Keeper(const Connection &x, QByteArray utf8)
        : m_x(x), m_atoms(x), m_utf8(std::move(utf8)), m_latin1(QString::fromUtf8(m_utf8).toLatin1()) {
        // Leave room for the request's own header.
        m_chunk = std::min<qsizetype>(qsizetype(xcb().xcb_get_maximum_request_length(x.c)) * 4 - 64, 256 * 1024);
    }

    // Takes the clipboard; false when the server did not give it to us.
    bool own() {
        xcb_screen_t *screen = m_x.rootScreen();
        if (!screen || m_atoms.clipboard == XCB_ATOM_NONE)
            return false;
        m_window = xcb().xcb_generate_id(m_x.c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // An unmapped 1×1 input-only window under the root, listening to changes of its own
        // properties; serverTime relies on that to receive its PropertyNotify.
        xcb().xcb_create_window(m_x.c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                                XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        // Ownership is taken with a real server time, which answer also uses to refuse requests
        // older than it.
        m_time = serverTime();
        xcb().xcb_set_selection_owner(m_x.c, m_window, m_atoms.clipboard, m_time);
        // Setting the owner has no reply, so the owner is read back: the server ignores the change
        // when the time is older than the selection's last change.
        return m_x.owner(m_atoms.clipboard) == m_window;
    }

    // Serves the text until the clipboard is taken or the display is gone.
    int serve() {
        xcb().xcb_flush(m_x.c);
        // A null event means the connection is broken; the loop then ends with status 0, the same
        // as losing the clipboard.
        while (xcb_generic_event_t *raw = xcb().xcb_wait_for_event(m_x.c)) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(raw, &std::free);
            // The high bit marks events sent by another client through SendEvent; masking it lets
            // those be handled like the rest.
            switch (event->response_type & ~0x80) {
            case XCB_SELECTION_CLEAR: {
                auto *e = reinterpret_cast<xcb_selection_clear_event_t *>(raw);
                // Only our own loss of CLIPBOARD ends the keeper; a clear for another selection or
                // window is ignored.
                if (e->selection == m_atoms.clipboard && e->owner == m_window)
                    return 0;
                break;
            }
            case XCB_SELECTION_REQUEST:
                answer(*reinterpret_cast<xcb_selection_request_event_t *>(raw));
                break;
            case XCB_PROPERTY_NOTIFY:
                continuePiece(*reinterpret_cast<xcb_property_notify_event_t *>(raw));
                break;
            default:
                break;
            }
            // Flushes after each event so answers and pieces reach the server before the next wait
            // blocks.
            xcb().xcb_flush(m_x.c);
        }
        return 0;
    }

private:
    // A server time stamp for taking ownership: the time of a change to a property of our window.
    xcb_timestamp_t serverTime() {
        // Appending zero bytes leaves the property as it was but still makes the server report a
        // PropertyNotify carrying its time; other events before it are discarded.
        xcb().xcb_change_property(m_x.c, XCB_PROP_MODE_APPEND, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                                  nullptr);
        xcb().xcb_flush(m_x.c);
        while (xcb_generic_event_t *raw = xcb().xcb_wait_for_event(m_x.c)) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(raw, &std::free);
            if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY) {
                auto *e = reinterpret_cast<xcb_property_notify_event_t *>(raw);
                if (e->window == m_window)
                    return e->time;
            }
        }
        // Reached only when the connection ends before the notification arrives.
        return XCB_CURRENT_TIME;
    }

    void answer(const xcb_selection_request_event_t &request) {
        // Old clients name no property: the target's name is used then.
        const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
        bool served = false;
        // Serves only CLIPBOARD requests addressed to our window and no older than our ownership;
        // XCB_CURRENT_TIME passes even though it names no time.
        if (request.selection == m_atoms.clipboard && request.owner == m_window &&
            (request.time == XCB_CURRENT_TIME || request.time >= m_time))
            served = serveTarget(request.requestor, request.target, property);
        // A SelectionNotify goes back in every case, with property NONE for a refusal, so the
        // requestor gets an answer either way.
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = served ? property : xcb_atom_t(XCB_ATOM_NONE);
        // With an empty event mask the event goes to the client that created the requestor window.
        xcb().xcb_send_event(m_x.c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                             reinterpret_cast<const char *>(&notify));
    }

    bool serveTarget(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
        if (target == m_atoms.targets) {
            // The advertised targets; MULTIPLE is interned but neither listed nor served.
            const xcb_atom_t list[] = {m_atoms.targets,   m_atoms.timestamp, m_atoms.utf8,   m_atoms.mimeUtf8,
                                       m_atoms.mimePlain, m_atoms.text,      XCB_ATOM_STRING};
            xcb().xcb_change_property(m_x.c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                                      uint32_t(std::size(list)), list);
            return true;
        }
        if (target == m_atoms.timestamp) {
            xcb().xcb_change_property(m_x.c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                                      &m_time);
            return true;
        }
        // TEXT and UTF8_STRING are answered with type UTF8_STRING, while text/plain;charset=utf-8
        // keeps its own atom as the type; all three carry m_utf8 unchanged.
        if (target == m_atoms.utf8 || target == m_atoms.mimeUtf8 || target == m_atoms.text)
            return send(requestor, property, target == m_atoms.mimeUtf8 ? target : m_atoms.utf8, m_utf8);
        // STRING and text/plain carry the Latin-1 copy made in the constructor.
        if (target == XCB_ATOM_STRING || target == m_atoms.mimePlain)
            return send(requestor, property, target, m_latin1);
        return false; // MULTIPLE and anything else: refused
    }

    bool send(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, const QByteArray &data) {
        if (data.size() <= m_chunk) {
            xcb().xcb_change_property(m_x.c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, uint32_t(data.size()),
                                      data.constData());
            return true;
        }
        if (m_transfers.count(requestor))
            return false; // one large transfer at a time per requestor
        const uint32_t size = uint32_t(data.size());
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Selecting property changes on the requestor's window is what lets continuePiece hear it
        // delete the property. The INCR value is the total size as one 32-bit number, and no data
        // goes out until that deletion.
        xcb().xcb_change_window_attributes(m_x.c, requestor, XCB_CW_EVENT_MASK, &mask);
        xcb().xcb_change_property(m_x.c, XCB_PROP_MODE_REPLACE, requestor, property, m_atoms.incr, 32, 1, &size);
        m_transfers[requestor] = Transfer{property, type, data};
        return true;
    }

    void continuePiece(const xcb_property_notify_event_t &e) {
        const auto it = m_transfers.find(e.window);
        // Ignores windows with no transfer, new-value notices (our own writes among them) and
        // other properties: only the requestor deleting the agreed property asks for the next
        // piece.
        if (it == m_transfers.end() || e.state != XCB_PROPERTY_DELETE || e.atom != it->second.property)
            return;
        Transfer &t = it->second;
        // For 600000 bytes with a 262076-byte chunk, the deletions draw 262076, 262076 and 75848
        // bytes, then the empty piece.
        const qsizetype n = std::min(m_chunk, t.data.size() - t.offset);
        xcb().xcb_change_property(m_x.c, XCB_PROP_MODE_REPLACE, e.window, t.property, t.type, 8, uint32_t(n),
                                  t.data.constData() + t.offset);
        t.offset += n;
        if (n == 0) { // the empty piece ends the transfer
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            // Drops our interest in the requestor's property changes once nothing is left to send.
            xcb().xcb_change_window_attributes(m_x.c, e.window, XCB_CW_EVENT_MASK, &none);
            m_transfers.erase(it);
        }
    }

    // Held by reference: the Connection must outlive the Keeper, as the two locals in keep do.
    const Connection &m_x;
    Atoms m_atoms;
    QByteArray m_utf8;
    QByteArray m_latin1;
    qsizetype m_chunk = 0;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_timestamp_t m_time = XCB_CURRENT_TIME;
    std::map<xcb_window_t, Transfer> m_transfers;
};

// Reads until end of file; a read error other than EINTR also stops it, returning whatever arrived
// so far.
QByteArray readAll(int fd) {
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return data;
        data.append(buffer, n);
    }
}

} // namespace

void handOver(const QByteArray &utf8) {
    const Connection x;
    if (!x.c)
        return;
    // A clipboard manager takes the text from us as we exit (the display plugin asks it to).
    const xcb_atom_t manager = x.atom("CLIPBOARD_MANAGER");
    if (manager != XCB_ATOM_NONE && x.owner(manager) != XCB_WINDOW_NONE)
        return;

    // The keeper is this same executable, found through /proc/self/exe; when no path comes back,
    // nothing is started.
    const QByteArray self = QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    int text[2], ready[2];
    // Both pipes are close-on-exec; the copies dup2 makes as standard input and output lack that
    // flag, so only those two ends survive execv.
    if (self.isEmpty() || ::pipe2(text, O_CLOEXEC) != 0)
        return;
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        ::close(text[0]);
        ::close(text[1]);
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Twice forked, in a session of its own: nothing waits for the keeper, no terminal stops it.
        ::setsid();
        // The middle process exits at once, so the waitpid below returns quickly and nothing is
        // left waiting on the keeper.
        if (::fork() != 0)
            ::_exit(0);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(text[0], STDIN_FILENO);
        ::dup2(ready[1], STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::chdir("/");
        // The keeper gets kArgument as its only argument; 127 is the exit status when execv fails.
        char *const argv[] = {const_cast<char *>(self.constData()), const_cast<char *>(kArgument), nullptr};
        ::execv(self.constData(), argv);
        ::_exit(127);
    }
    ::close(text[0]);
    ::close(ready[1]);
    // Our copies of text[0] and ready[1] are closed first, so the keeper sees end of file once
    // text[1] is closed, and this side sees end of file on ready if the keeper ends without
    // writing. A text larger than the pipe buffer blocks the write until the keeper reads it.
    if (child > 0) {
        ::waitpid(child, nullptr, 0);
        writeAll(text[1], utf8.constData(), size_t(utf8.size()));
    }
    ::close(text[1]);
    // The keeper says when the clipboard is its own; a keeper that cannot start says nothing.
    pollfd p{ready[0], POLLIN, 0};
    char byte = 0;
    // Waits at most 5000 ms; the byte, or end of file from a keeper that stopped, ends the wait
    // the same way, and a failed fork skips it.
    if (child > 0 && ::poll(&p, 1, 5000) == 1)
        (void)::read(ready[0], &byte, 1);
    ::close(ready[0]);
}

int keep() {
    // Reads up to the end of file that handOver gives by closing its end of the pipe.
    const QByteArray text = readAll(STDIN_FILENO);
    ::close(STDIN_FILENO);
    const Connection x;
    // Status 1 without a display or with empty text; nothing is written on standard output then,
    // so handOver's wait ends on end of file when this process exits.
    if (!x.c || text.isEmpty())
        return 1;
    Keeper keeper(x, text);
    if (!keeper.own())
        return 1;
    // The single byte handOver waits for; closing standard output right after lets the command's
    // process finish while this one serves.
    writeAll(STDOUT_FILENO, "1", 1);
    ::close(STDOUT_FILENO);
    return keeper.serve();
}

} // namespace ClipboardKeeper
