#pragma once

#include "app/popular.h"
#include "core/tooldefinition.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

// Helpers the QML screens share: the icon font, colours from hexadecimal text, French byte
// counts, file-kind names and symbols, category titles and the desktop's file services.
// Stateless; a file service that finds no application says so through openFailed.
class UiSupport : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Ui)
    QML_SINGLETON
    Q_PROPERTY(QString iconFont READ iconFont CONSTANT)
    Q_PROPERTY(QColor brand READ brand CONSTANT)
    Q_PROPERTY(QVariantList sidebarRows READ sidebarRows CONSTANT)
    // Whether an ffmpeg executable can be found (the home screen's "Traitement" figure).
    Q_PROPERTY(bool ffmpegFound READ ffmpegFound CONSTANT)
    // The desktop's standard keys to open files and to quit, in portable text ("Ctrl+O").
    Q_PROPERTY(QString openShortcut READ openShortcut CONSTANT)
    Q_PROPERTY(QString quitShortcut READ quitShortcut CONSTANT)
    // How much type and spacing grow with the desktop's font (1 for a 10-point font or smaller);
    // follows the font when the desktop changes it.
    Q_PROPERTY(qreal fontScale READ fontScale NOTIFY fontScaleChanged)
    // The application's version ("0.1.0"), for Aide › À propos.
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    explicit UiSupport(QObject *parent = nullptr);

    QString iconFont() const;
    QColor brand() const;
    // The sidebar's places in order, as maps: key (a NavItem key), title, symbol, hex (the tint of
    // a category row, empty otherwise), section ("" or "Catégories" or "Autres").
    QVariantList sidebarRows() const;
    bool ffmpegFound() const;
    QString openShortcut() const;
    QString quitShortcut() const;
    qreal fontScale() const;
    QString version() const;
    // A filled button or badge in `accent`: its fill (the accent, or a darker tone of it) and the
    // colour of its label, which reads on it at 4.5:1 or better.
    // A named colour of the screens in the light or dark scheme (see Theme::systemColor).
    Q_INVOKABLE QColor systemColor(const QString &name, bool dark) const;
    Q_INVOKABLE QColor accentFill(const QColor &accent) const;
    // The opacity of secondary (level 2) or tertiary (level 3) text in the light or dark scheme.
    Q_INVOKABLE qreal textAlpha(int level, bool dark) const;
    Q_INVOKABLE QColor onAccent(const QColor &accent) const;
    // The colour of a tinted badge's label: `tint` or a tone of it that reads at 4.5:1 or better
    // on the badge, the tint at `alpha` over the opaque `surface`.
    Q_INVOKABLE QColor badgeText(const QColor &tint, const QColor &surface, qreal alpha) const;
    // The title of the sidebar row with this key (the toolbar's title); empty for none.
    Q_INVOKABLE QString placeTitle(const QString &key) const;
    Q_INVOKABLE QString placeSymbol(const QString &key) const;

    Q_INVOKABLE QString glyph(const QString &symbol) const;
    Q_INVOKABLE QColor color(const QString &hex) const;
    Q_INVOKABLE QString bytes(qint64 count) const;
    Q_INVOKABLE QString kindSymbol(const QString &kind) const;
    Q_INVOKABLE QString kindName(const QString &kind) const;
    // The execution-mode badge: "Local" / "Cloud" / "Hybride" and its symbol.
    Q_INVOKABLE QString modeName(const QString &mode) const;
    Q_INVOKABLE QString modeSymbol(const QString &mode) const;
    Q_INVOKABLE QString categoryTitle(const QString &categoryId) const;
    Q_INVOKABLE QString categoryHex(const QString &categoryId) const;
    Q_INVOKABLE QString categorySymbol(const QString &categoryId) const;
    // The local files among dragged URLs, in drag order: a drag of text, of a web image or of
    // anything without a file URL gives an empty list and is refused by every drop target.
    Q_INVOKABLE QList<QUrl> fileUrls(const QList<QUrl> &urls) const;
    Q_INVOKABLE QString fileName(const QUrl &url) const;
    // The entries of a folder for the import dialog, folders first then files, each by name
    // (case-insensitive), hidden ones left out: maps of name, path, url, isDir, byteSize.
    Q_INVOKABLE QVariantList folderEntries(const QString &folder) const;
    Q_INVOKABLE QString homeFolder() const;
    // The file: URL of a local path.
    Q_INVOKABLE QUrl fileUrl(const QString &path) const;
    // The folder above `folder`; `folder` itself at the root.
    Q_INVOKABLE QString parentFolder(const QString &folder) const;
    // Replaces the clipboard's content with one plain-text item.
    Q_INVOKABLE void copyText(const QString &text) const;
    // Opens a file with the desktop's default application; openFailed when none opens its type.
    Q_INVOKABLE void openFile(const QString &path);
    // Shows the file selected in the file manager, or opens its folder when none answers;
    // openFailed when nothing can show the folder either.
    Q_INVOKABLE void revealFile(const QString &path);
    // The size of a file in file style ("1,5 Mo"); empty for a folder or a missing file.
    Q_INVOKABLE QString fileSize(const QString &path) const;
    // A local path as the URL text a drag of files carries (text/uri-list).
    Q_INVOKABLE QString uriList(const QString &path) const;
    // Shortcut text in the desktop's own notation ("Ctrl+K").
    Q_INVOKABLE QString shortcutText(const QString &portable) const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    static QString noApplicationMessage();
    static QString noFileManagerMessage();
    // Scrolls the nearest scrolling view around `item` so that the item is in sight (a card
    // reached with Tab below the fold).
    Q_INVOKABLE void revealItem(QQuickItem *item) const;
    // Keeps `window` inside its screen's available area (a large font or 144 dpi makes the
    // design's sizes bigger than a laptop screen): its minimum size and its size are cut to that
    // area, now and whenever the window moves to another screen.
    Q_INVOKABLE void fitToScreen(QWindow *window) const;
    // `wanted` cut to `available`, side by side.
    static QSize fitted(QSize wanted, QSize available);

Q_SIGNALS:
    // A file or folder could not be shown: `message` says why, in French.
    void openFailed(const QString &message);
    void fontScaleChanged();

private:
    // Opens `url` with the desktop's opener, and tells `failure` when it finds no application.
    void openWithDesktop(const QUrl &url, const QString &failure);
};

namespace FileKinds {
QString symbol(const QString &kindRaw);
QString name(const QString &kindRaw);
} // namespace FileKinds
