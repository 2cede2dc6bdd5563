#pragma once

#include "runcontext.h"
#include "tobrixerror.h"
#include "tooloptions.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// What a run produced.
struct ToolResult {
    QList<QUrl> outputs;
    std::optional<QString> text;
    QString summary;
    qint64 bytesSaved = 0;
    double secondsSaved = 0;

    // A result made of a text alone.
    static ToolResult ofText(const std::optional<QString> &text, const QString &summary, double seconds);
    // A result made of output files (local paths), with the bytes saved by compression tools.
    static ToolResult ofFiles(const QStringList &paths, const QString &summary, double seconds, qint64 bytesSaved = 0);
    static ToolResult ofUrls(const QList<QUrl> &outputs, const QString &summary, double seconds, qint64 bytesSaved = 0);
};

class ToolError : public TobrixError {
public:
    enum class Kind { notImplemented, badInput, failed, noInput, cancelled };

    static ToolError notImplemented(const QString &toolName) { return {Kind::notImplemented, toolName}; }
    static ToolError badInput(const QString &message) { return {Kind::badInput, message}; }
    static ToolError failed(const QString &message) { return {Kind::failed, message}; }
    static ToolError noInput() { return {Kind::noInput, {}}; }
    // The user stopped the run ("Traitement annulé.").
    static ToolError cancelled() { return {Kind::cancelled, {}}; }

    Kind kind() const { return m_kind; }
    // The tool name for notImplemented, the message for badInput and failed.
    QString payload() const { return m_payload; }
    QString description() const override;

private:
    ToolError(Kind kind, QString payload) : m_kind(kind), m_payload(std::move(payload)) {}
    Kind m_kind;
    QString m_payload;
};
