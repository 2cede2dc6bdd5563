#include "clicommands.h"

#include "core/fileinspector.h"
#include "core/toolregistry.h"
#include "stores/historystore.h"
#include "tools/toolrunner.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTextStream>

#include <cstdio>

namespace Commands {

QTextStream &out() {
    static QTextStream s(stdout);
    return s;
}

QTextStream &err() {
    static QTextStream s(stderr);
    return s;
}

namespace {

QJsonObject toolJson(const ToolDefinition &t) {
    return QJsonObject{
        {"id", t.id},
        {"name", t.name},
        {"category", rawValue(t.category)},
        {"summary", t.summary},
        {"systemImage", t.systemImage},
        {"acceptedExtensions", QJsonArray::fromStringList(t.acceptedExtensions)},
        {"outputExtensions", QJsonArray::fromStringList(t.outputExtensions)},
        {"execution", rawValue(t.execution)},
        {"status", rawValue(t.status)},
        {"isNew", t.isNew},
        {"source", rawValue(t.source)},
    };
}

QJsonObject resultJson(const ToolResult &r) {
    QJsonArray outputs;
    for (const auto &u : r.outputs)
        outputs << (u.isLocalFile() ? u.toLocalFile() : u.toString());
    QJsonObject o{{"outputs", outputs},
                  {"summary", r.summary},
                  {"bytesSaved", double(r.bytesSaved)},
                  {"secondsSaved", r.secondsSaved}};
    o.insert("text", r.text ? QJsonValue(*r.text) : QJsonValue(QJsonValue::Null));
    return o;
}

// Reads standard input whole; nothing when it is not valid UTF-8.
std::optional<QString> readStdin() {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = in.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<int> toInt(const QString &s) {
    bool ok = false;
    const int v = s.toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

} // namespace

int usageError(const QString &message) {
    err() << message << '\n' << QStringLiteral("Tapez « tobrix --help » pour l'aide.") << '\n';
    err().flush();
    return kUsage;
}

bool toolNeedsGui(const QString &id) {
    return ToolRunner::needsGui(id);
}

int list(const QStringList &args) {
    std::optional<ToolCategory> category;
    bool json = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--json"))
            json = true;
        else if (a == QLatin1String("--category")) {
            if (i + 1 >= args.size())
                return usageError(QStringLiteral("L'option --category attend une catégorie."));
            category = fromRawValue<ToolCategory>(args[++i]);
            if (!category) {
                QStringList names;
                for (auto c : ToolCategories::allCases())
                    names << rawValue(c);
                return usageError(QStringLiteral("Catégorie inconnue : %1 (catégories : %2)")
                                      .arg(args[i], names.join(QStringLiteral(", "))));
            }
        } else
            return usageError(QStringLiteral("Option inconnue pour « list » : %1").arg(a));
    }
    const QList<ToolDefinition> &tools = category ? ToolRegistry::tools(*category) : ToolRegistry::all();
    if (json) {
        QJsonArray array;
        for (const auto &t : tools)
            array << toolJson(t);
        out() << QJsonDocument(array).toJson(QJsonDocument::Indented);
    } else {
        for (const auto &t : tools) {
            QString line = t.id.leftJustified(28) + u' ' + t.name.leftJustified(30) + u' ' +
                           ToolCategories::title(t.category).leftJustified(12) + u' ' + t.summary;
            if (t.status == ToolStatus::soon)
                line += QStringLiteral(" (bientôt)");
            out() << line << '\n';
        }
    }
    out().flush();
    return kSuccess;
}

std::optional<RunRequest> parseRun(const QStringList &args, QString *error) {
    RunRequest req;
    auto fail = [&](const QString &message) {
        *error = message;
        return std::nullopt;
    };
    if (args.isEmpty())
        return fail(QStringLiteral("Indiquez l'identifiant de l'outil : tobrix run OUTIL [FICHIER…]"));
    req.toolId = args.first();
    bool onlyFiles = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (onlyFiles || !a.startsWith(QLatin1String("--"))) {
            req.files << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            onlyFiles = true;
            continue;
        }
        if (a == QLatin1String("--json")) {
            req.json = true;
            continue;
        }
        if (a == QLatin1String("--decode")) {
            req.options.flagA = true;
            continue;
        }
        if (a == QLatin1String("--apply")) {
            req.options.applyDelete = true;
            continue;
        }
        static const QStringList valued{"--text",  "--secondary", "--format", "--level",    "--quality",
                                        "--width", "--scale",     "--prores", "--interval", "--start",
                                        "--end",   "--position",  "--preset"};
        if (!valued.contains(a))
            return fail(QStringLiteral("Option inconnue : %1").arg(a));
        if (i + 1 >= args.size())
            return fail(QStringLiteral("L'option %1 attend une valeur.").arg(a));
        const QString v = args[++i];
        ToolOptions &o = req.options;
        if (a == QLatin1String("--text")) {
            if (v == QLatin1String("-")) {
                const auto text = readStdin();
                if (!text)
                    return fail(QStringLiteral("Le texte lu sur l'entrée standard n'est pas de l'UTF-8 valide."));
                o.text = *text;
            } else
                o.text = v;
        } else if (a == QLatin1String("--secondary"))
            o.secondary = v;
        else if (a == QLatin1String("--format"))
            o.outputFormat = v;
        else if (a == QLatin1String("--level"))
            o.level = v;
        else if (a == QLatin1String("--prores"))
            o.prores = v;
        else if (a == QLatin1String("--start"))
            o.rangeStart = v;
        else if (a == QLatin1String("--end"))
            o.rangeEnd = v;
        else if (a == QLatin1String("--position"))
            o.position = v;
        else if (a == QLatin1String("--preset"))
            o.preset = v;
        else if (a == QLatin1String("--interval")) {
            bool ok = false;
            o.intervalSeconds = v.toDouble(&ok);
            if (!ok || !(o.intervalSeconds > 0))
                return fail(QStringLiteral("--interval attend un nombre de secondes positif."));
        } else {
            const auto n = toInt(v);
            if (!n)
                return fail(QStringLiteral("L'option %1 attend un nombre entier.").arg(a));
            if (a == QLatin1String("--quality"))
                o.quality = *n;
            else if (a == QLatin1String("--width"))
                o.resizeWidth = *n;
            else
                o.scalePercent = *n;
        }
    }
    return req;
}

int runTool(const QStringList &args) {
    QString error;
    const auto req = parseRun(args, &error);
    if (!req)
        return usageError(error);
    const auto tool = ToolRegistry::tool(req->toolId);
    if (!tool)
        return usageError(QStringLiteral("Outil inconnu : %1 (tobrix list donne la liste)").arg(req->toolId));
    QList<DroppedFile> files;
    for (const QString &path : req->files) {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink()) {
            err() << QStringLiteral("Fichier introuvable : %1").arg(path) << '\n';
            return kFailure;
        }
        if (!info.isReadable()) {
            err() << QStringLiteral("Fichier illisible (permission refusée) : %1").arg(path) << '\n';
            return kFailure;
        }
        files << FileInspector::inspect(info.absoluteFilePath());
    }
    try {
        const ToolResult result = ToolRunner::run(*tool, files, req->options);
        // Recorded as the window records it, so `tobrix history` and the home screen agree.
        HistoryStore(Defaults()).record(HistoryEntry::fromRun(*tool, int(files.size()), result));
        if (req->json) {
            out() << QJsonDocument(resultJson(result)).toJson(QJsonDocument::Indented);
        } else {
            out() << result.summary << '\n';
            if (result.text)
                out() << *result.text << '\n';
            for (const auto &u : result.outputs)
                out() << (u.isLocalFile() ? u.toLocalFile() : u.toString()) << '\n';
        }
        out().flush();
        return kSuccess;
    } catch (const TobrixError &e) {
        err() << e.description() << '\n';
    } catch (const std::exception &e) {
        err() << QStringLiteral("Erreur inattendue : %1").arg(QString::fromLocal8Bit(e.what())) << '\n';
    }
    err().flush();
    return kFailure;
}

int help(const QStringList &) {
    out() << QStringLiteral(
        "TOBRIX — Drop it. Done.\n"
        "Une app. Des dizaines de micro-outils pour fichiers, audio, vidéo, PDF et IA.\n"
        "\n"
        "Utilisation :\n"
        "  tobrix [FICHIER…]                 ouvre la fenêtre, avec ces fichiers déposés\n"
        "  tobrix list [--category C] [--json]\n"
        "                                    liste les outils (catégories : audio, video, images,\n"
        "                                    pdf, ai, files, web, freelance, developer, system)\n"
        "  tobrix run OUTIL [FICHIER…] [options] [--json]\n"
        "                                    lance un outil sans fenêtre ; une réussite est\n"
        "                                    inscrite dans l'historique\n"
        "  tobrix suggest FICHIER… [--json]  outils proposés pour ces fichiers, dans l'ordre\n"
        "                                    de la fenêtre\n"
        "  tobrix history [--json]           historique des exécutions et totaux (octets\n"
        "                                    économisés, temps gagné)\n"
        "  tobrix sync [--channel C] [--json]\n"
        "                                    synchronise le catalogue distant, les drapeaux, la\n"
        "                                    configuration et les nouveautés (canaux : stable, beta,\n"
        "                                    experimental ; TOBRIX_API_BASE change l'adresse de l'API)\n"
        "  tobrix --help                     affiche cette aide\n"
        "\n"
        "Options de « run » :\n"
        "  --text T        texte principal (« - » : lu sur l'entrée standard)\n"
        "  --secondary S   second champ (motif, nombre, langue, somme attendue…)\n"
        "  --format F      format de sortie (mp4, png, txt…)\n"
        "  --level L       force : light, medium, strong\n"
        "  --quality Q     qualité d'encodage en pourcentage\n"
        "  --width W       largeur cible en pixels\n"
        "  --scale P       échelle en pourcentage\n"
        "  --prores P      profil ProRes : proxy, lt, standard, hq\n"
        "  --interval S    secondes entre deux images extraites\n"
        "  --start T       début (découpe, miniature)\n"
        "  --end T         fin (découpe)\n"
        "  --position P    position du filigrane (bottom-right, center…)\n"
        "  --preset P      préréglage (tiktok, youtube, 4k…)\n"
        "  --decode        décode au lieu d'encoder (Base64, URL)\n"
        "  --apply         applique vraiment les suppressions et déplacements\n"
        "  --json          résultat complet en JSON\n"
        "\n"
        "Le résumé s'affiche d'abord, puis le texte, puis chaque fichier créé.\n"
        "Statut de sortie : 0 réussite, 1 échec de l'outil, 2 erreur d'utilisation.\n");
    out().flush();
    return kSuccess;
}

} // namespace Commands
