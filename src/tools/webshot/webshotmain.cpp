// `tobrix-webshot URL OUTPUT TIMEOUT_MS`: renders the page at URL off screen in a 1280 × 900 view,
// waits 1.6 s once it has loaded, and writes the view's picture as PNG at OUTPUT. Exit status 0
// when the picture is written; otherwise 1 with the French reason on standard error, on a line of
// its own that begins with kReasonMark (Chromium may write its own lines there too).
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

#include <cstdio>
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
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false;qt.webenginecontext.info=false");
}

// One capture: the view, its load and the delayed picture. Completes at most once.
class Shot : public QObject {
public:
    Shot(const QUrl &url, const QString &output, int timeoutMs) : m_output(output) {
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
    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    QWebEngineView m_view;
    bool m_waiting = false;
    bool m_done = false;
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        fail(QStringLiteral("Usage : tobrix-webshot URL FICHIER.png DÉLAI_MS"));
        return 2;
    }
    prepareEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QUrl url(QString::fromLocal8Bit(argv[1]));
    const QString output = QString::fromLocal8Bit(argv[2]);
    const int timeoutMs = QByteArray(argv[3]).toInt();
    if (!url.isValid() || !url.scheme().startsWith(QLatin1String("http")) || timeoutMs <= 0) {
        fail(QStringLiteral("Entrez une URL valide (https://…)."));
        return 1;
    }
    Shot shot(url, output, timeoutMs);
    return app.exec();
}
