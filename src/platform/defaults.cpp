#include "defaults.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

Defaults::Defaults() : Defaults(standardFilePath()) {}

// The settings read the file as they are made: the check comes first.
Defaults::Defaults(const QString &filePath)
    : m_filePath(QFileInfo(filePath).absoluteFilePath()),
      m_settings(openable(filePath) ? std::make_shared<QSettings>(filePath, QSettings::IniFormat) : nullptr) {}

Defaults::~Defaults() = default;

QString Defaults::standardFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tobrix/Tobrix.conf");
}

bool Defaults::openable(const QString &filePath) {
    struct stat st {};
    // Nothing there (or nothing reachable) blocks a read: the settings then fail on their own.
    if (::stat(QFile::encodeName(filePath).constData(), &st) != 0)
        return true;
    return S_ISREG(st.st_mode);
}

QString Defaults::filePath() const {
    return m_settings ? m_settings->fileName() : m_filePath;
}

bool Defaults::contains(const QString &key) const {
    return m_settings && m_settings->contains(key);
}

void Defaults::remove(const QString &key) {
    if (m_settings)
        m_settings->remove(key);
}

bool Defaults::sync() {
    // Something may have taken the file's place since it was first read.
    if (!m_settings || !openable(m_filePath))
        return false;
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

std::optional<QByteArray> Defaults::bytes(const QString &key) const {
    if (!m_settings)
        return std::nullopt;
    const QVariant v = m_settings->value(key);
    if (v.metaType().id() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

void Defaults::setBytes(const QString &key, const QByteArray &value) {
    if (m_settings)
        m_settings->setValue(key, value);
}

std::optional<QStringList> Defaults::stringList(const QString &key) const {
    if (!m_settings || !m_settings->contains(key))
        return std::nullopt;
    const QVariant v = m_settings->value(key);
    switch (v.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringList(); // "@Invalid()": how the INI form keeps an empty list
    case QMetaType::QString:
        // The INI writer escapes a leading "@" of a text as "@@", so a lone text that still begins
        // with "@" is a typed value (@Variant, @ByteArray…) cut or damaged in the file.
        if (v.toString().startsWith(u'@'))
            return std::nullopt;
        return QStringList{v.toString()};
    case QMetaType::QStringList:
        return v.toStringList();
    case QMetaType::QVariantList: {
        QStringList list;
        for (const QVariant &e : v.toList()) {
            if (e.metaType().id() != QMetaType::QString)
                return std::nullopt;
            list << e.toString();
        }
        return list;
    }
    default:
        return std::nullopt;
    }
}

void Defaults::setStringList(const QString &key, const QStringList &value) {
    if (m_settings)
        m_settings->setValue(key, value);
}

std::optional<QString> Defaults::string(const QString &key) const {
    if (!m_settings)
        return std::nullopt;
    const QVariant v = m_settings->value(key);
    if (v.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

void Defaults::setString(const QString &key, const QString &value) {
    if (m_settings)
        m_settings->setValue(key, value);
}

std::optional<QDateTime> Defaults::date(const QString &key) const {
    if (!m_settings)
        return std::nullopt;
    const QVariant v = m_settings->value(key);
    if (v.metaType().id() != QMetaType::QDateTime || !v.toDateTime().isValid())
        return std::nullopt;
    return v.toDateTime();
}

void Defaults::setDate(const QString &key, const QDateTime &value) {
    if (m_settings)
        m_settings->setValue(key, value);
}

QVariant Defaults::value(const QString &key) const {
    return m_settings ? m_settings->value(key) : QVariant();
}

void Defaults::setValue(const QString &key, const QVariant &value) {
    if (m_settings)
        m_settings->setValue(key, value);
}
