#pragma once

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>

// The desktop's own file chooser, through the XDG desktop portal (org.freedesktop.portal.
// FileChooser): the places, the path entry and the icons the user knows from every other
// application. open() answers false when the session has no portal; the window then shows its
// built-in chooser instead.
class FileChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit FileChooser(QObject *parent = nullptr);

    // Whether the session bus offers the portal (running, or started on demand).
    static bool portalAvailable();

    // Asks for files (several) or for one folder, starting in `folder`, over `window`; false when
    // the session has no portal. The answer comes as chosen() or canceled(), or failed() when
    // the portal refused the request. Nothing here waits for the portal: it may take a while to
    // start, and the window must not freeze meanwhile.
    Q_INVOKABLE bool open(bool folders, const QString &title, const QString &folder, QWindow *window = nullptr);

Q_SIGNALS:
    void chosen(const QList<QUrl> &urls);
    void canceled();
    void failed();

private Q_SLOTS:
    void response(uint code, const QVariantMap &results);

private:
    void stopListening();

    QString m_requestPath;
};
