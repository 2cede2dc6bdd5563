// `tobrix-webshot URL OUTPUT TIMEOUT_MS [MAX_MB]`: renders the page at URL off screen in a
// 1280 × 900 view, waits 1.6 s once it has loaded, and writes the view's picture as PNG at OUTPUT.
// Exit status 0 when the picture is written; otherwise 1 with the French reason on standard error,
// on a line of its own that begins with kReasonMark (Chromium may write its own lines there too).
//
// A page can grow without end (an endless document, a script that allocates in a loop): the
// memory of this program and of every Chromium process it started is measured four times a
// second, and past MAX_MB (kDefaultMaxMegabytes) they are all stopped. The scripts' own heap is
// bounded lower still, so that a runaway script ends its renderer before the watch has to.
// A limit on the address space (RLIMIT_AS) would not do: Chromium reserves far more address
// space than it ever uses, and would not start under any useful limit.
//
// The website screenshot tool starts this program for each capture (see tools/webtools.cpp): it
// never runs inside the command line or the window.
#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <QDir>
#include <QFile>
#include <QHash>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/types.h>
#include <unistd.h>

// In a build with the address sanitizer: Chromium, inside Qt WebEngine, deletes some of its objects
// through a base of another size, which the sanitizer would stop the capture for.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options() {
    return "new_delete_type_mismatch=0";
}
#endif

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 900;
// The page's scripts and late images get this long after the load before the picture is taken.
constexpr int kSettleMs = 1600;
// Chromium's code for a load given up in favour of another (net::ERR_ABORTED).
constexpr int kAborted = -3;

constexpr char kReasonMark[] = "tobrix-webshot: ";

// What all the processes of a capture may hold together; a heavy but honest page stays well below.
constexpr int kDefaultMaxMegabytes = 2048;
// The scripts' heap in each renderer.
constexpr int kScriptHeapMegabytes = 1024;
constexpr int kMemoryPollMs = 250;

QString tooHeavy() {
    return QStringLiteral("Page trop lourde pour être capturée.");
}

// This process and every process below it.
QList<pid_t> processTree() {
    QHash<pid_t, QList<pid_t>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid …": the name may hold spaces and parentheses, so read after the last ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children[pid_t(fields[1].toInt())].append(pid);
    }
    QList<pid_t> tree{::getpid()};
    for (qsizetype i = 0; i < tree.size(); ++i)
        tree += children.value(tree[i]);
    return tree;
}

// The memory a process holds, its shared pages divided among their users (so Chromium's
// libraries count once), in bytes; its resident size when the kernel gives no such figure.
qint64 memoryOf(pid_t pid) {
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : rollup.readAll().split('\n'))
            if (line.startsWith("Pss:"))
                return line.mid(4).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (statm.open(QIODevice::ReadOnly))
        return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
    return 0;
}

void fail(const QString &reason) {
    QTextStream(stderr) << kReasonMark << reason << Qt::endl;
}

// Chromium's sandbox cannot start as root; everyone else keeps it.
void prepareEnvironment() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No GPU off screen: Chromium and the view draw in software.
    qputenv("QT_QUICK_BACKEND", "software");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-gpu --disable-gpu-compositing --force-device-scale-factor=1";
    flags += " --js-flags=--max-old-space-size=" + QByteArray::number(kScriptHeapMegabytes);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false;qt.webenginecontext.info=false");
}

// One capture: the view, its load and the delayed picture. Completes at most once.
class Shot : public QObject {
public:
    Shot(const QUrl &url, const QString &output, int timeoutMs, qint64 maxBytes)
        : m_output(output), m_maxBytes(maxBytes) {
        // An off-the-record profile: nothing of the page (cookies, cache) is kept after the run.
        m_profile = new QWebEngineProfile(this);
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_page = new QWebEnginePage(m_profile, this);
        m_page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
        m_view.setPage(m_page);
        m_view.setAttribute(Qt::WA_DontShowOnScreen);
        m_view.resize(kWidth, kHeight);
        m_view.show();
        QObject::connect(m_page, &QWebEnginePage::loadingChanged, this, &Shot::loadingChanged);
        // A renderer that dies under the page (its script heap exhausted, most often) leaves
        // nothing to capture.
        QObject::connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
                         [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                             if (status != QWebEnginePage::NormalTerminationStatus)
                                 finish(tooHeavy());
                         });
        auto *watch = new QTimer(this);
        QObject::connect(watch, &QTimer::timeout, this, &Shot::checkMemory);
        watch->start(kMemoryPollMs);
        QTimer::singleShot(timeoutMs, this,
                           [this] { finish(QStringLiteral("La page ne s'est pas chargée à temps.")); });
        m_page->load(url);
    }

    ~Shot() override {
        m_view.setPage(nullptr);
        delete m_page;
    }

private:
    void loadingChanged(const QWebEngineLoadingInfo &info) {
        if (m_done || m_waiting)
            return;
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            return;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // A server's error page is still a page to show, and a load replaced by the page's
            // own redirect (aborted) goes on with the next one; anything else ends the capture.
            if (info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain) {
                if (info.errorCode() != kAborted)
                    finish(QStringLiteral("Chargement de la page impossible : %1").arg(info.errorString()));
                return;
            }
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            break;
        }
        m_waiting = true;
        QTimer::singleShot(kSettleMs, this, [this] { snap(); });
    }

    // Past the bound every process of the capture stops at once: an orderly shutdown would
    // leave the page growing while Chromium winds down.
    void checkMemory() {
        if (m_done)
            return;
        const QList<pid_t> tree = processTree();
        qint64 total = 0;
        for (pid_t pid : tree)
            total += memoryOf(pid);
        if (total <= m_maxBytes)
            return;
        m_done = true;
        fail(tooHeavy());
        for (pid_t pid : tree)
            if (pid != ::getpid())
                ::kill(pid, SIGKILL);
        std::_Exit(1);
    }

    void snap() {
        if (m_done)
            return;
        QImage image = m_view.grab(QRect(0, 0, kWidth, kHeight)).toImage();
        if (image.isNull()) {
            finish(QStringLiteral("Capture impossible."));
            return;
        }
        if (image.size() != QSize(kWidth, kHeight))
            image = image.scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!image.save(m_output, "PNG")) {
            finish(QStringLiteral("Rendu de la capture échoué."));
            return;
        }
        finish({});
    }

    void finish(const QString &error) {
        if (m_done)
            return;
        m_done = true;
        if (!error.isEmpty())
            fail(error);
        QCoreApplication::exit(error.isEmpty() ? 0 : 1);
    }

    QString m_output;
    qint64 m_maxBytes;
    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    QWebEngineView m_view;
    bool m_waiting = false;
    bool m_done = false;
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) {
        fail(QStringLiteral("Usage : tobrix-webshot URL FICHIER.png DÉLAI_MS [MÉMOIRE_MO]"));
        return 2;
    }
    prepareEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    const QString output = QString::fromLocal8Bit(argv[2]);
    const int timeoutMs = QByteArray(argv[3]).toInt();
    const int maxMegabytes = argc == 5 ? QByteArray(argv[4]).toInt() : kDefaultMaxMegabytes;
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (!url.isValid() || !web || timeoutMs <= 0 || maxMegabytes <= 0) {
        fail(QStringLiteral("Entrez une URL valide (https://…)."));
        return 1;
    }
    Shot shot(url, output, timeoutMs, qint64(maxMegabytes) << 20);
    return app.exec();
}
