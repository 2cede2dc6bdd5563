#include "clicommands.h"

#include "app/tooltables.h"
#include "core/fileinspector.h"
#include "core/optionfields.h"
#include "core/toolregistry.h"
#include "stores/historystore.h"
#include "tools/toolrunner.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <unistd.h>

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

// Prints a text and a line break in slices: the stream would otherwise copy a long text whole
// into its buffer and encode that copy whole before writing, three copies of a large result.
void printLong(QTextStream &o, QStringView text) {
    constexpr qsizetype kSlice = 1 << 16;
    while (!text.isEmpty()) {
        qsizetype n = std::min(kSlice, text.size());
        if (n < text.size() && text[n - 1].isHighSurrogate())
            --n; // a pair stays whole
        o << text.first(n);
        o.flush();
        text = text.sliced(n);
    }
    o << '\n';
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

namespace {

// The command-line flags of `run`: every option field that has one, then --json and --help.
QList<QCommandLineOption> runFlags() {
    QList<QCommandLineOption> flags;
    for (const OptionFields::Field &f : OptionFields::all()) {
        if (f.flag.isEmpty())
            continue;
        if (f.type == OptionFields::Type::boolean)
            flags << QCommandLineOption(f.flag, f.description);
        else
            flags << QCommandLineOption(f.flag, f.description, f.valueName);
    }
    flags << QCommandLineOption(QStringLiteral("json"), QStringLiteral("résultat complet en JSON"));
    flags << QCommandLineOption({QStringLiteral("help"), QStringLiteral("h")}, QStringLiteral("aide de l'outil"));
    return flags;
}

QString choiceList(const QList<QPair<QString, QVariant>> &choices) {
    QStringList values;
    for (const auto &choice : choices)
        values << choice.second.toString();
    return values.join(QStringLiteral(", "));
}

// The choices the tool's controls offer for `field`, if any control of the tool offers some.
QList<QPair<QString, QVariant>> choicesOf(const ToolDefinition &tool, const ToolDescriptor *d, const QString &field) {
    if (!d)
        return {};
    for (const OptionControl &c : d->controls)
        if (c.field == field)
            return c.choicesFor(tool);
    return {};
}

// Checks the options given for `tool`: a value outside the choices of its control is an error;
// an option the tool does not read is only worth a warning.
std::optional<QString> checkOptions(const ToolDefinition &tool, const RunRequest &req) {
    const ToolDescriptor *d = ToolRunner::descriptor(tool.id);
    const QStringList reads = d ? d->fields() : QStringList();
    for (const OptionFields::Field &f : OptionFields::all()) {
        if (!req.given.contains(f.flag))
            continue;
        if (d && d->run && !reads.contains(f.name))
            err() << QStringLiteral("Attention : « %1 » ne lit pas l'option --%2 ; elle est ignorée.")
                         .arg(tool.name, f.flag)
                  << '\n';
        const auto choices = choicesOf(tool, d, f.name);
        if (choices.isEmpty() || f.type == OptionFields::Type::boolean)
            continue;
        const QString value = req.values.value(f.flag);
        // Extensions are taken in any case, as the tools lower-case them.
        const Qt::CaseSensitivity cs =
            f.name == QLatin1String("outputFormat") ? Qt::CaseInsensitive : Qt::CaseSensitive;
        const bool known = std::any_of(choices.cbegin(), choices.cend(), [&](const auto &choice) {
            return choice.second.toString().compare(value, cs) == 0;
        });
        if (!known)
            return QStringLiteral("Valeur « %1 » invalide pour --%2 (choix : %3).")
                .arg(value, f.flag, choiceList(choices));
    }
    err().flush();
    return std::nullopt;
}

} // namespace

// Marks a one-dash word while the parser reads the line (a control character no argument holds).
constexpr QChar kDashWordMark(u'\x01');

std::optional<RunRequest> parseRun(const QStringList &args, QString *error) {
    RunRequest req;
    auto fail = [&](const QString &message) {
        *error = message;
        return std::nullopt;
    };
    QCommandLineParser parser;
    // "-x.png" is a file name, not a cluster of one-letter options; "--" ends the options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(runFlags());
    // A word with one leading dash ("-photo.png") is a file, as it always was here: it reaches the
    // parser as a stand-in that cannot be an option, and comes back unchanged.
    QStringList words{QStringLiteral("tobrix run")};
    QStringList dashWords;
    for (const QString &a : args) {
        if (a.size() > 1 && a.startsWith(u'-') && !a.startsWith(QLatin1String("--")) && a != QLatin1String("-h")) {
            words << QString(kDashWordMark) + QString::number(dashWords.size());
            dashWords << a;
        } else {
            words << a;
        }
    }
    const auto restore = [&dashWords](const QString &word) {
        return word.startsWith(kDashWordMark) ? dashWords.value(word.mid(1).toInt()) : word;
    };
    if (!parser.parse(words)) {
        if (!parser.unknownOptionNames().isEmpty())
            return fail(QStringLiteral("Option inconnue : --%1").arg(parser.unknownOptionNames().first()));
        // The only other failure is a value missing after the last option.
        static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
        return fail(QStringLiteral("L'option %1 attend une valeur.").arg(quoted.match(parser.errorText()).captured(1)));
    }
    req.help = parser.isSet(QStringLiteral("help"));
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        if (req.help)
            return req;
        return fail(QStringLiteral("Indiquez l'identifiant de l'outil : tobrix run OUTIL [FICHIER…]"));
    }
    req.toolId = restore(positional.first());
    for (const QString &word : positional.mid(1))
        req.files << restore(word);
    req.json = parser.isSet(QStringLiteral("json"));
    for (const OptionFields::Field &f : OptionFields::all()) {
        if (f.flag.isEmpty() || !parser.isSet(f.flag))
            continue;
        req.given << f.flag;
        req.values.insert(f.flag, restore(parser.value(f.flag)));
        QVariant value = f.type == OptionFields::Type::boolean ? QVariant(true) : QVariant(req.values.value(f.flag));
        if (f.name == QLatin1String("text") && value.toString() == QLatin1String("-")) {
            const auto text = readStdin();
            if (!text)
                return fail(QStringLiteral("Le texte lu sur l'entrée standard n'est pas de l'UTF-8 valide."));
            value = *text;
        }
        const auto converted = OptionFields::convert(f, value);
        if (!converted) {
            if (f.type == OptionFields::Type::number)
                return fail(QStringLiteral("--%1 attend un nombre de secondes positif.").arg(f.flag));
            return fail(QStringLiteral("L'option --%1 attend un nombre entier.").arg(f.flag));
        }
        f.set(req.options, *converted);
    }
    return req;
}

namespace {

// Set by Ctrl+C (or a termination request) while a tool runs; the run stops at its next check.
std::atomic<bool> g_interrupted{false};

extern "C" void onInterrupt(int) {
    g_interrupted.store(true);
}

// Until the run ends, the first Ctrl+C asks the run to stop cleanly; a second one ends the
// process at once (the handler resets itself).
class InterruptGuard {
public:
    InterruptGuard() {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
    }
    ~InterruptGuard() {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

// A progress bar on standard error while a tool reports progress, when standard error is a
// terminal; scripts and pipes see nothing of it. At most ten redraws a second, from any thread.
class TerminalProgress {
public:
    TerminalProgress() : m_enabled(::isatty(STDERR_FILENO) == 1) {}
    ~TerminalProgress() { clear(); }
    TerminalProgress(const TerminalProgress &) = delete;
    TerminalProgress &operator=(const TerminalProgress &) = delete;

    void report(double fraction) {
        if (!m_enabled)
            return;
        const std::lock_guard lock(m_mutex);
        if (m_shown.isValid() && m_shown.elapsed() < 100 && fraction < 1.0)
            return;
        m_shown.start();
        constexpr int kWidth = 30;
        const int filled = int(std::clamp(fraction, 0.0, 1.0) * kWidth);
        const QString bar = QString(filled, QChar(0x2588)) + QString(kWidth - filled, QChar(0x2591));
        std::fputs(QStringLiteral("\r%1 %2 %").arg(bar).arg(int(fraction * 100), 3).toUtf8().constData(), stderr);
        std::fflush(stderr);
        m_drawn = true;
    }

    // Removes the bar so that the messages that follow start on a clean line.
    void clear() {
        const std::lock_guard lock(m_mutex);
        if (!m_drawn)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_drawn = false;
    }

private:
    const bool m_enabled;
    std::mutex m_mutex;
    QElapsedTimer m_shown;
    bool m_drawn = false;
};

QString acceptedText(const ToolDefinition &tool) {
    if (tool.acceptedExtensions.isEmpty())
        return QStringLiteral("aucun");
    if (tool.acceptedExtensions == QStringList{QStringLiteral("*")})
        return QStringLiteral("tous");
    return tool.acceptedExtensions.join(QStringLiteral(", "));
}

// A preview asks the window's user to switch a confirmation toggle on ("activez « Confirmer »");
// on the command line that toggle is a flag, which the answer names on the error stream (the
// result itself stays the window's).
std::optional<QString> confirmationHint(const QString &toolId, const ToolResult &result) {
    const ToolDescriptor *d = ToolRunner::descriptor(toolId);
    if (!d || !result.text || !result.text->contains(QStringLiteral("(activez « ")))
        return std::nullopt;
    for (const OptionControl &c : d->controls) {
        const OptionFields::Field *f = OptionFields::find(c.field);
        if (c.type != OptionControl::Type::toggle || !f || f->flag.isEmpty() || f->type != OptionFields::Type::boolean)
            continue;
        return QStringLiteral("En ligne de commande, « %1 » se dit --%2 : relancez avec --%2 pour appliquer.")
            .arg(c.label, f->flag);
    }
    return std::nullopt;
}

int toolHelp(const ToolDefinition &tool) {
    const ToolDescriptor *d = ToolRunner::descriptor(tool.id);
    QTextStream &o = out();
    o << tool.name << QStringLiteral(" (") << tool.id << QStringLiteral(") — ") << tool.summary << '\n';
    o << QStringLiteral("Catégorie : ") << ToolCategories::title(tool.category) << '\n';
    if (!ToolRunner::isWired(tool.id))
        o << QStringLiteral("Pas encore disponible : ") << ToolError::notImplemented(tool.name).description() << '\n';
    o << QStringLiteral("Fichiers acceptés : ") << acceptedText(tool) << '\n';
    o << '\n' << QStringLiteral("Utilisation : tobrix run %1").arg(tool.id);
    if (!tool.acceptedExtensions.isEmpty())
        o << QStringLiteral(" FICHIER…");
    o << QStringLiteral(" [options] [--json]\n");

    QStringList lines;
    auto add = [&lines](const QString &flag, const QString &text) {
        lines << QStringLiteral("  %1 %2").arg(flag.leftJustified(16), text);
    };
    if (d) {
        for (const QString &name : d->fields()) {
            const OptionFields::Field *f = OptionFields::find(name);
            if (!f || f->flag.isEmpty())
                continue;
            const QString flag = QStringLiteral("--") + f->flag +
                                 (f->valueName.isEmpty() ? QString() : QStringLiteral(" ") + f->valueName);
            QString label;
            if (name == QLatin1String("text") && d->text != TextInput::none)
                label = ToolTables::textLabel(tool) +
                        (d->text == TextInput::optional ? QStringLiteral(" (facultatif)") : QString()) +
                        QStringLiteral(" ; « - » : lu sur l'entrée standard");
            for (const OptionControl &c : d->controls) {
                if (c.field == name && label.isEmpty()) {
                    label = c.label.trimmed();
                    const auto choices = c.choicesFor(tool);
                    if (!choices.isEmpty())
                        label += QStringLiteral(" (choix : %1)").arg(choiceList(choices));
                    else if (!c.placeholder.isEmpty())
                        label += QStringLiteral(" (ex. %1)").arg(c.placeholder);
                } else if (c.secondField == name && label.isEmpty()) {
                    label = c.secondLabel + QStringLiteral(" (ex. %1)").arg(c.secondPlaceholder);
                }
            }
            add(flag, label.isEmpty() ? f->description : label);
        }
    }
    o << '\n' << QStringLiteral("Options :") << '\n';
    if (lines.isEmpty())
        o << QStringLiteral("  (aucune)") << '\n';
    for (const QString &line : lines)
        o << line << '\n';
    o << '\n';
    o << QStringLiteral("  --json           résultat complet en JSON\n");
    o.flush();
    return kSuccess;
}

} // namespace

int runTool(const QStringList &args) {
    QString error;
    const auto req = parseRun(args, &error);
    if (!req)
        return usageError(error);
    if (req->toolId.isEmpty())
        return help({});
    const auto tool = ToolRegistry::tool(req->toolId);
    if (!tool)
        return usageError(QStringLiteral("Outil inconnu : %1 (tobrix list donne la liste)").arg(req->toolId));
    if (req->help)
        return toolHelp(*tool);
    if (const auto bad = checkOptions(*tool, *req))
        return usageError(*bad);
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
        const InterruptGuard guard;
        g_interrupted.store(false);
        TerminalProgress bar;
        const RunContext context([&bar](double value) { bar.report(value); }, [] { return g_interrupted.load(); });
        const ToolResult result = [&] {
            try {
                return ToolRunner::run(*tool, files, req->options, context);
            } catch (...) {
                bar.clear();
                throw;
            }
        }();
        bar.clear();
        // Recorded as the window records it, so `tobrix history` and the home screen agree.
        HistoryStore history{Defaults()};
        if (!history.record(HistoryEntry::fromRun(*tool, int(files.size()), result)))
            err() << history.saveProblem() << '\n';
        if (req->json) {
            out() << QJsonDocument(resultJson(result)).toJson(QJsonDocument::Indented);
        } else {
            out() << result.summary << '\n';
            if (result.text)
                printLong(out(), *result.text);
            for (const auto &u : result.outputs)
                out() << (u.isLocalFile() ? u.toLocalFile() : u.toString()) << '\n';
        }
        out().flush();
        if (const auto hint = confirmationHint(tool->id, result)) {
            err() << *hint << '\n';
            err().flush();
        }
        return kSuccess;
    } catch (const ToolError &e) {
        err() << e.description() << '\n';
        if (e.kind() == ToolError::Kind::cancelled) {
            err().flush();
            return kInterrupted;
        }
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
        "  tobrix selftest                   test intégré sur une image générée (statut 0 si tout\n"
        "                                    passe, 1 sinon ; TOBRIX_SELFTEST fait de même)\n"
        "  tobrix --help                     affiche cette aide\n"
        "\n"
        "Options de « run » (tobrix run OUTIL --help : celles que l'outil lit, avec leurs choix) :\n");
    for (const OptionFields::Field &f : OptionFields::all()) {
        if (f.flag.isEmpty())
            continue;
        const QString flag =
            QStringLiteral("--") + f.flag + (f.valueName.isEmpty() ? QString() : QStringLiteral(" ") + f.valueName);
        out() << QStringLiteral("  %1 %2\n").arg(flag.leftJustified(15), f.description);
    }
    out() << QStringLiteral("  %1 %2\n")
                 .arg(QStringLiteral("--json").leftJustified(15), QStringLiteral("résultat complet en JSON"));
    out() << QStringLiteral(
        "\n"
        "Le résumé s'affiche d'abord, puis le texte, puis chaque fichier créé.\n"
        "Ctrl+C arrête l'outil et retire les fichiers qu'il a commencé à écrire.\n"
        "Statut de sortie : 0 réussite, 1 échec de l'outil, 2 erreur d'utilisation, 130 interrompu.\n");
    out().flush();
    return kSuccess;
}

} // namespace Commands
