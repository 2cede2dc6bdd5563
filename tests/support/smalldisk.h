#pragma once

#include <QString>
#include <QTemporaryDir>

namespace TestSupport {

// A folder on a file system of its own, `bytes` large (tmpfs), to see how writers behave when
// the disk fills up. Mounting needs root, as in CI; elsewhere `isMounted()` is false and the test
// skips. The file system is unmounted, with what it holds, when the object goes.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    // Why the disk could not be mounted, for QSKIP.
    QString whyNot() const { return m_whyNot; }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_whyNot;
};

} // namespace TestSupport
