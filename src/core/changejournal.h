#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class RunContext;

// What a file or folder looked like, so that an undo can tell whether it changed since the run.
// Files up to kMaxHashed carry a SHA-256 of their content; a folder carries the total size, the
// newest modification time and a digest of its listing (names, sizes, times) at any depth.
struct Fingerprint {
    static constexpr qint64 kMaxHashed = qint64(64) << 20;

    qint64 size = -1; // -1: not taken (a path the run is about to create)
    qint64 mtimeNs = 0;
    int mode = 0;
    bool isDir = false;
    QByteArray hash{}; // lower-case hexadecimal; empty above kMaxHashed

    bool known() const { return size >= 0; }
    bool operator==(const Fingerprint &) const = default;

    // The path as it is now (links not followed); nothing when nothing is there.
    static std::optional<Fingerprint> of(const QString &path);
};

// One change a run makes to the user's files, recorded before it happens.
struct FileChange {
    enum class Kind {
        created,  // `path` is new; its fingerprint is taken when the run ends
        moved,    // `path` (which existed) goes to `target`
        removed,  // `path` goes to the trash; `target` is where it lies there, once known
        replaced, // as removed, because a new file takes its name
    };
    Kind kind = Kind::created;
    QString path{};
    QString target{};
    Fingerprint before{};
    qint64 id = 0; // the journal's row, set when recorded

    static QString kindName(Kind kind);
    static std::optional<Kind> kindNamed(const QString &name);
};

// Where a run's changes are kept (the stores' database; see stores/undojournal.h). A run gets
// one through its context; a context without one records nothing.
class ChangeJournal {
public:
    virtual ~ChangeJournal();
    // Keeps `changes`, before they happen, in one transaction, and sets their ids. False when
    // they could not be kept (problem() says why): the caller then must not make them.
    virtual bool record(QList<FileChange> &changes) = 0;
    // The place in the trash a removed path went to.
    virtual void trashed(qint64 id, const QString &inTrash) = 0;
    // The run ended: the fingerprints of what it created are taken now.
    virtual void finish() = 0;
    virtual QString problem() const = 0;
    // How many changes were recorded.
    virtual int count() const = 0;
};

// What the tools call around each change of a path the user had, and for what they create.
namespace Changes {

// Records `changes` in the context's journal before they are made (nothing without a journal).
// Throws ToolError::failed when the journal cannot keep them: nothing is touched unrecorded.
void record(const RunContext &context, QList<FileChange> &changes);

// A move of the existing `from` to `to`, with `from`'s fingerprint.
FileChange moved(const QString &from, const QString &to);
// A path the run creates (a file, or a folder and what it holds).
FileChange created(const QString &path);
// Records one created path.
void recordCreated(const RunContext &context, const QString &path);

// Moves `path` to the desktop trash (freedesktop trash, with its trash-info file), recorded
// first as `kind` (removed or replaced). The path in the trash, or empty when it could not go.
QString trash(const RunContext &context, const QString &path, FileChange::Kind kind = FileChange::Kind::removed);
// The same without a journal.
QString moveToTrash(const QString &path);

// Moves `from` to `to` unless something has that name; the check and the move are one step
// where the file system allows it. On failure errno says why.
bool moveWithoutReplacing(const QString &from, const QString &to);

// Puts a trashed file back at `to` (never over anything) and removes its trash-info file.
bool restoreFromTrash(const QString &inTrash, const QString &to);
// The newest file of the user's trash that came from `original` (a run stopped between its
// record and the move does not know where its file went), or empty.
QString findInTrash(const QString &original);
// The trash-info file of a file in a trash ("…/files/NAME" → "…/info/NAME.trashinfo").
QString trashInfoOf(const QString &inTrash);

} // namespace Changes
