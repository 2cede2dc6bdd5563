#pragma once

#include <QString>

#include <optional>

// Short secrets kept in the desktop's keyring (the Secret Service, through QtKeychain), as UTF-8
// text under the application's one service name, one item per account key.
//
// Every call is synchronous and may come from any thread: the keyring's jobs all run on one
// thread of their own, and the caller waits for the answer at most a bounded time, so a keyring
// that never answers (no daemon, a prompt nobody sees) reads as unavailable instead of hanging.
// Avoid calling from the UI thread all the same: it waits like any other caller.
namespace Keychain {

inline constexpr char kService[] = "io.orvane.tobrix";

enum class Status {
    found,
    absent,      // the keyring answered: no such item, or an item whose data is not UTF-8 text
    unavailable, // no keyring answered (no Secret Service on the bus, an error, or no answer in time)
};

struct Lookup {
    Status status = Status::absent;
    QString value; // the item's text when found
};

// The item of `key` and how the keyring answered.
Lookup lookup(const QString &key);

// The text of the item, or nothing (absent, unreadable or no keyring).
std::optional<QString> get(const QString &key);

// Replaces the item of `key` with `value`. Failures are silent.
void set(const QString &value, const QString &key);

// The same, telling whether the keyring took the value.
bool store(const QString &value, const QString &key);

// Removes the item of `key`. Failures are silent.
void remove(const QString &key);

// How long a caller waits for the keyring before taking it as unavailable.
int timeoutMs();
void setTimeoutMs(int ms);

} // namespace Keychain
