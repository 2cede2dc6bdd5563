/*
 * Gives the QML screens helpers computed in C++: FileKinds maps a raw file kind to an icon symbol
 * and a French label, and UiSupport wraps theme colours, byte formatting, sidebar rows, folder
 * listings, shortcuts, the clipboard, and opening or revealing files. Most members are stateless
 * lookups. UiSupport filters the application's events to send fontScaleChanged when the font
 * changes, so bindings re-read fontScale. Opening a file runs xdg-open when it is found and
 * QDesktopServices otherwise, and failures come back through openFailed with a message. Revealing
 * a file calls the FileManager1 service without waiting, and opens the folder if that call fails.
 */
#include "uisupport.h"

#include "core/droppedfile.h"
#include "core/formats.h"
#include "icons.h"
#include "theme.h"

#include <QClipboard>
#include <QCollator>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QVariantMap>
#include <QWindow>

namespace FileKinds {

// A kind string that does not parse counts as other and gets the generic "doc" symbol.
QString symbol(const QString &kindRaw) {
    switch (fromRawValue<FileKind>(kindRaw).value_or(FileKind::other)) {
    case FileKind::video:
        return QStringLiteral("film");
    case FileKind::audio:
        return QStringLiteral("waveform");
    case FileKind::image:
        return QStringLiteral("photo");
    case FileKind::pdf:
        return QStringLiteral("doc.richtext");
    case FileKind::document:
        return QStringLiteral("doc.text");
    case FileKind::archive:
        return QStringLiteral("archivebox");
    case FileKind::text:
        return QStringLiteral("text.alignleft");
    case FileKind::code:
        return QStringLiteral("curlybraces");
    case FileKind::folder:
        return QStringLiteral("folder");
    case FileKind::other:
        break;
    }
    return QStringLiteral("doc");
}

// A kind string that does not parse counts as other and gets "Fichier".
QString name(const QString &kindRaw) {
    switch (fromRawValue<FileKind>(kindRaw).value_or(FileKind::other)) {
    case FileKind::video:
        return QStringLiteral("Vidéo");
    case FileKind::audio:
        return QStringLiteral("Audio");
    case FileKind::image:
        return QStringLiteral("Image");
    case FileKind::pdf:
        return QStringLiteral("PDF");
    case FileKind::document:
        return QStringLiteral("Document");
    case FileKind::archive:
        return QStringLiteral("Archive");
    case FileKind::text:
        return QStringLiteral("Texte");
    case FileKind::code:
        return QStringLiteral("Code");
    case FileKind::folder:
        return QStringLiteral("Dossier");
    case FileKind::other:
        break;
    }
    return QStringLiteral("Fichier");
}

} // namespace FileKinds

// With no application object yet, no filter is installed, and font changes go unnoticed.
UiSupport::UiSupport(QObject *parent) : QObject(parent) {
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
}

bool UiSupport::eventFilter(QObject *watched, QEvent *event) {
    // The application's font changed (the desktop's font size): every scaled size follows.
    if (watched == qGuiApp && event->type() == QEvent::ApplicationFontChange)
        Q_EMIT fontScaleChanged();
    // The base filter returns false, so the font event still reaches its other receivers.
    return QObject::eventFilter(watched, event);
}

// Read fresh on each call from the application font, and kept between 1 and 2 by Theme::fontScale.
qreal UiSupport::fontScale() const {
    return Theme::fontScale(QGuiApplication::font());
}

QString UiSupport::version() const {
    return QStringLiteral(TOBRIX_VERSION);
}

QColor UiSupport::systemColor(const QString &name, bool dark) const {
    return Theme::systemColor(name, dark);
}

// Level 2 is the secondary text; any other level, 1 included, gets the tertiary alpha.
qreal UiSupport::textAlpha(int level, bool dark) const {
    if (level == 2)
        return dark ? Theme::kSecondaryAlphaDark : Theme::kSecondaryAlphaLight;
    return dark ? Theme::kTertiaryAlphaDark : Theme::kTertiaryAlphaLight;
}

// Both accentFill and onAccent run the same Theme::onAccent, so for the same accent the fill and
// the label belong together.
QColor UiSupport::accentFill(const QColor &accent) const {
    return Theme::onAccent(accent).fill;
}

QColor UiSupport::onAccent(const QColor &accent) const {
    return Theme::onAccent(accent).text;
}

// The badge's background is the tint at `alpha` composited over the surface. The text is the tint
// stepped in HSL lightness, by 0.01 at a time, until it reaches the minimum contrast on that
// composited colour. On a light surface it is darkened, on a dark one lightened.
QColor UiSupport::badgeText(const QColor &tint, const QColor &surface, qreal alpha) const {
    QColor background = tint;
    background.setAlphaF(float(alpha));
    return Theme::readableTint(tint, Theme::over(background, surface));
}

QString UiSupport::iconFont() const {
    return Icons::fontFamily();
}
QColor UiSupport::brand() const {
    return Theme::brand();
}

// Rebuilt on each call. The list has three top places, then one row per category with key
// "category:" plus its raw value and its colour, then six bottom rows. The keys differ, so a
// lookup by key finds one row.
QVariantList UiSupport::sidebarRows() const {
    const auto row = [](const QString &key, const QString &title, const QString &symbol, const QString &hex,
                        const QString &section) {
        return QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("symbol"), symbol},
                           {QStringLiteral("hex"), hex},
                           {QStringLiteral("section"), section}};
    };
    // The first and last sections have no title; they are told apart by an internal name.
    const QString top = QStringLiteral("places");
    const QString bottom = QStringLiteral("more");
    QVariantList out{row(QStringLiteral("home"), QStringLiteral("Accueil"), QStringLiteral("house"), {}, top),
                     row(QStringLiteral("favorites"), QStringLiteral("Favoris"), QStringLiteral("star"), {}, top),
                     row(QStringLiteral("recent"), QStringLiteral("Récents"), QStringLiteral("clock"), {}, top)};
    for (const ToolCategory c : ToolCategories::allCases())
        out << row(QStringLiteral("category:") + rawValue(c), ToolCategories::title(c), ToolCategories::systemImage(c),
                   ToolCategories::hex(c), QStringLiteral("Catégories"));
    out << row(QStringLiteral("runs"), QStringLiteral("Traitements"), QStringLiteral("list.bullet.rectangle"), {},
               bottom)
        << row(QStringLiteral("recipes"), QStringLiteral("Recettes"), QStringLiteral("list.bullet.indent"), {}, bottom)
        << row(QStringLiteral("watch"), QStringLiteral("Dossiers surveillés"), QStringLiteral("folder.badge.gearshape"),
               {}, bottom)
        << row(QStringLiteral("whatsNew"), QStringLiteral("Nouveautés"), QStringLiteral("sparkles"), {}, bottom)
        << row(QStringLiteral("requestTool"), QStringLiteral("Demander un outil"), QStringLiteral("lightbulb"), {},
               bottom)
        << row(QStringLiteral("settings"), QStringLiteral("Réglages"), QStringLiteral("gearshape"), {}, bottom);
    return out;
}

namespace {

// A linear search that returns an empty string when no row has the key or the row lacks the field.
QString sidebarValue(const QVariantList &rows, const QString &key, const QString &name) {
    for (const QVariant &row : rows) {
        const QVariantMap map = row.toMap();
        if (map.value(QStringLiteral("key")).toString() == key)
            return map.value(name).toString();
    }
    return {};
}

} // namespace

// Rebuilds the whole sidebar list on each call, as placeSymbol does.
QString UiSupport::placeTitle(const QString &key) const {
    return sidebarValue(sidebarRows(), key, QStringLiteral("title"));
}

QString UiSupport::placeSymbol(const QString &key) const {
    return sidebarValue(sidebarRows(), key, QStringLiteral("symbol"));
}

QString UiSupport::glyph(const QString &symbol) const {
    return Icons::glyph(symbol);
}
QColor UiSupport::color(const QString &hex) const {
    return Theme::colorFromHex(hex);
}
QString UiSupport::bytes(qint64 count) const {
    return Formats::bytes(count);
}
QString UiSupport::kindSymbol(const QString &kind) const {
    return FileKinds::symbol(kind);
}
QString UiSupport::kindName(const QString &kind) const {
    return FileKinds::name(kind);
}

QString UiSupport::modeName(const QString &mode) const {
    // An unknown mode string counts as local, so it is shown as "Local".
    switch (fromRawValue<ExecutionMode>(mode).value_or(ExecutionMode::local)) {
    case ExecutionMode::cloud:
        return QStringLiteral("Cloud");
    case ExecutionMode::hybrid:
        return QStringLiteral("Hybride");
    case ExecutionMode::local:
        break;
    }
    return QStringLiteral("Local");
}

QString UiSupport::modeSymbol(const QString &mode) const {
    // An unknown mode string counts as local and gets the laptop symbol.
    switch (fromRawValue<ExecutionMode>(mode).value_or(ExecutionMode::local)) {
    case ExecutionMode::cloud:
        return QStringLiteral("cloud");
    case ExecutionMode::hybrid:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case ExecutionMode::local:
        break;
    }
    return QStringLiteral("lock.laptopcomputer");
}

QString UiSupport::categoryTitle(const QString &categoryId) const {
    // An unknown category gives an empty title, as categorySymbol gives an empty symbol.
    // categoryHex gives a fixed fallback hex instead.
    const auto c = fromRawValue<ToolCategory>(categoryId);
    return c ? ToolCategories::title(*c) : QString();
}
QString UiSupport::categoryHex(const QString &categoryId) const {
    const auto c = fromRawValue<ToolCategory>(categoryId);
    return c ? ToolCategories::hex(*c) : QStringLiteral("64748B");
}
QString UiSupport::categorySymbol(const QString &categoryId) const {
    const auto c = fromRawValue<ToolCategory>(categoryId);
    return c ? ToolCategories::systemImage(*c) : QString();
}

// Drops remote URLs and local URLs with an empty path; the order of the kept ones is unchanged.
QList<QUrl> UiSupport::fileUrls(const QList<QUrl> &urls) const {
    QList<QUrl> out;
    for (const QUrl &u : urls)
        if (u.isLocalFile() && !u.toLocalFile().isEmpty())
            out << u;
    return out;
}

// For a URL that is not a local file, the local path is empty, so the URL's own last path segment
// is used.
QString UiSupport::fileName(const QUrl &url) const {
    const QString name = QFileInfo(url.toLocalFile()).fileName();
    return name.isEmpty() ? url.fileName() : name;
}

// PortableText gives a form that shortcutText can turn back into the desktop's native text.
QString UiSupport::openShortcut() const {
    return QKeySequence(QKeySequence::Open).toString(QKeySequence::PortableText);
}

QString UiSupport::quitShortcut() const {
    return QKeySequence(QKeySequence::Quit).toString(QKeySequence::PortableText);
}

QString UiSupport::shortcutText(const QString &portable) const {
    return QKeySequence(portable).toString(QKeySequence::NativeText);
}

// Without QDir::Hidden, hidden entries are left out, and an unreadable folder gives an empty list.
// Folders come first, then names in case-insensitive numeric collation, so "img2" sorts before
// "img10". A folder's byteSize is 0.
QVariantList UiSupport::folderEntries(const QString &folder) const {
    QDir dir(folder);
    QFileInfoList infos = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::sort(infos.begin(), infos.end(), [&](const QFileInfo &a, const QFileInfo &b) {
        if (a.isDir() != b.isDir())
            return a.isDir();
        return collator.compare(a.fileName(), b.fileName()) < 0;
    });
    QVariantList out;
    for (const QFileInfo &info : infos)
        out << QVariantMap{{QStringLiteral("name"), info.fileName()},
                           {QStringLiteral("path"), info.absoluteFilePath()},
                           {QStringLiteral("url"), QUrl::fromLocalFile(info.absoluteFilePath())},
                           {QStringLiteral("isDir"), info.isDir()},
                           {QStringLiteral("byteSize"), info.isDir() ? qint64(0) : info.size()}};
    return out;
}

QUrl UiSupport::fileUrl(const QString &path) const {
    return QUrl::fromLocalFile(path);
}

QString UiSupport::homeFolder() const {
    return QDir::homePath();
}

QString UiSupport::parentFolder(const QString &folder) const {
    QDir dir(folder);
    // cdUp fails at the root or when the parent cannot be entered; then the folder's own absolute
    // path comes back, so "/" gives "/".
    return dir.cdUp() ? dir.absolutePath() : QDir(folder).absolutePath();
}

bool UiSupport::ffmpegFound() const {
    // The places the ffmpeg service looks in, in its order.
    const QString forced = qEnvironmentVariable("TOBRIX_FFMPEG");
    // When the variable is set, it alone decides, with no fallback to the other places.
    if (!forced.isEmpty())
        return QFileInfo(forced).isExecutable();
    const QStringList candidates{QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg"),
                                 QStringLiteral("/opt/homebrew/bin/ffmpeg"), QStringLiteral("/usr/local/bin/ffmpeg"),
                                 QStringLiteral("/usr/bin/ffmpeg")};
    // A candidate counts only as an executable regular file; after all of them, the PATH is
    // searched.
    for (const QString &c : candidates)
        if (QFileInfo(c).isExecutable() && QFileInfo(c).isFile())
            return true;
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

void UiSupport::copyText(const QString &text) const {
    auto *mime = new QMimeData; // the clipboard takes ownership
    mime->setText(text);
    QGuiApplication::clipboard()->setMimeData(mime);
}

QString UiSupport::noApplicationMessage() {
    return QStringLiteral("Aucune application ne sait ouvrir ce type de fichier.");
}

QString UiSupport::noFileManagerMessage() {
    return QStringLiteral("Aucun gestionnaire de fichiers ne peut afficher ce dossier.");
}

void UiSupport::openWithDesktop(const QUrl &url, const QString &failure) {
    // xdg-open says, by its exit status, whether an application took the file; Qt's own opener
    // only says whether it could start xdg-open. Without it, Qt's opener is all there is.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(url))
            Q_EMIT openFailed(failure);
        return;
    }
    // The process is parented to this object and deleted on both ends, after finished or after a
    // failed start. A process that fails to start sends errorOccurred but no finished, which is
    // why that case emits openFailed itself. Other errors are followed by finished.
    auto *process = new QProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process, &QProcess::finished, this, [this, process, failure](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            Q_EMIT openFailed(failure);
        process->deleteLater();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, failure](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        Q_EMIT openFailed(failure);
        process->deleteLater();
    });
    // The fully encoded URL keeps spaces and special characters inside a single argument.
    process->start(opener, {url.toString(QUrl::FullyEncoded)});
}

void UiSupport::openFile(const QString &path) {
    openWithDesktop(QUrl::fromLocalFile(path), noApplicationMessage());
}

void UiSupport::revealFile(const QString &path) {
    // ShowItems takes a list of URIs and a startup id, here empty.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asked without waiting: a file manager that is slow to start must not freeze the window.
    const QString folder = QFileInfo(path).absolutePath();
    // After 3000 ms the call fails. Any error, such as a timeout or no file manager on the bus,
    // falls back to opening the containing folder.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, folder](QDBusPendingCallWatcher *w) {
        if (w->isError())
            openWithDesktop(QUrl::fromLocalFile(folder), noFileManagerMessage());
        w->deleteLater();
    });
}

QString UiSupport::fileSize(const QString &path) const {
    const QFileInfo info(path);
    // Folders and missing paths give an empty string.
    return info.isFile() ? Formats::bytes(info.size()) : QString();
}

QString UiSupport::uriList(const QString &path) const {
    // A single entry in uri-list form, ended by CRLF.
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("\r\n");
}

// An empty available size, for example a screen with no geometry, leaves `wanted` as it is.
// Otherwise each side is capped on its own: 1400×900 in 1280×1024 gives 1280×900.
QSize UiSupport::fitted(QSize wanted, QSize available) {
    if (available.isEmpty())
        return wanted;
    return wanted.boundedTo(available);
}

void UiSupport::fitToScreen(QWindow *window) const {
    if (!window)
        return;
    // The minimum size is capped first, so the later resize is not held back by a minimum larger
    // than the screen.
    const auto fit = [window] {
        const QScreen *screen = window->screen();
        if (!screen)
            return;
        const QSize available = screen->availableGeometry().size();
        window->setMinimumSize(fitted(window->minimumSize(), available));
        const QSize size = fitted(window->size(), available);
        if (size != window->size())
            window->resize(size);
    };
    fit();
    // Fits again on each screen change. The connection's context is the window, so it ends with
    // the window.
    connect(window, &QWindow::screenChanged, window, fit);
}

void UiSupport::revealItem(QQuickItem *item) const {
    if (!item)
        return;
    // The first ancestor whose class inherits QQuickFlickable is the view to scroll. Its
    // contentItem, contentY and contentHeight are read as properties.
    QQuickItem *view = item->parentItem();
    while (view && !view->inherits("QQuickFlickable"))
        view = view->parentItem();
    if (!view)
        return;
    const QQuickItem *content = qvariant_cast<QQuickItem *>(view->property("contentItem"));
    if (!content)
        return;
    // Some room above and below, so the focus ring shows whole.
    constexpr qreal margin = 12;
    const QRectF box = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
    const qreal top = view->property("contentY").toReal();
    const qreal height = view->height();
    const qreal contentHeight = view->property("contentHeight").toReal();
    qreal y = top;
    // An item above the view gets its top just below the margin; an item below gets its bottom
    // just above it. A visible item leaves y unchanged. For example, view height 400 at contentY
    // 100 with the item at 480–520 gives 520 + 12 − 400 = 132.
    if (box.top() - margin < top)
        y = box.top() - margin;
    else if (box.bottom() + margin > top + height)
        y = box.bottom() + margin - height;
    // Content shorter than the view clamps the scroll to 0.
    y = std::clamp(y, 0.0, std::max(0.0, contentHeight - height));
    // contentY is written only when it changes, so a visible item causes no scroll.
    if (y != top)
        view->setProperty("contentY", y);
}
