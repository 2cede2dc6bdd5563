#include "clicommands.h"

#include "app/tooltables.h"
#include "automation.h"
#include "core/fileinspector.h"
#include "core/toolregistry.h"
#include "platform/defaults.h"
#include "services/aiconfig.h"
#include "stores/historystore.h"
#include "stores/undojournal.h"
#include "terminaltext.h"
#include "tools/microphonedictation.h"
#include "tools/toolrunner.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTextStream>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace Commands {

// On a terminal, what is printed has its control characters made visible: part of it comes from
// outside (answers, pages, file names) and must not drive the terminal.
QTextStream &out() {
    static TerminalText::Output device(stdout, ::isatty(STDOUT_FILENO) == 1);
    static QTextStream s(&device);
    return s;
}

// Our own messages go to a copy of standard error taken at the first message, so that a run can
// send the libraries' direct writes to standard error elsewhere (see LibraryChatter) while
// ours still reach the user. The copy is not inherited by child programs.
FILE *userErrors() {
    static FILE *const file = [] {
        const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        FILE *f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
        return f ? f : stderr;
    }();
    return file;
}

QTextStream &err() {
    static TerminalText::Output device(userErrors(), ::isatty(STDERR_FILENO) == 1);
    static QTextStream s(&device);
    return s;
}

namespace {

QJsonObject toolJson(const ToolDefinition &t) {
    return QJsonObject{
        {u"id"_s, t.id},
        {u"name"_s, t.name},
        {u"category"_s, rawValue(t.category)},
        {u"summary"_s, t.summary},
        {u"systemImage"_s, t.systemImage},
        {u"acceptedExtensions"_s, QJsonArray::fromStringList(t.acceptedExtensions)},
        {u"outputExtensions"_s, QJsonArray::fromStringList(t.outputExtensions)},
        {u"execution"_s, rawValue(t.execution)},
        {u"status"_s, rawValue(t.status)},
        {u"isNew"_s, t.isNew},
        {u"source"_s, rawValue(t.source)},
    };
}

QJsonObject resultJson(const ToolResult &r) {
    QJsonArray outputs;
    for (const auto &u : r.outputs)
        outputs << (u.isLocalFile() ? u.toLocalFile() : u.toString());
    QJsonObject o{{u"outputs"_s, outputs},
                  {u"summary"_s, r.summary},
                  {u"bytesSaved"_s, double(r.bytesSaved)},
                  {u"secondsSaved"_s, r.secondsSaved}};
    o.insert(u"text"_s, r.text ? QJsonValue(*r.text) : QJsonValue(QJsonValue::Null));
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

bool wantsLogs() {
    return qEnvironmentVariableIsSet("QT_LOGGING_RULES") || qEnvironmentVariableIsSet("QT_LOGGING_CONF");
}

bool verbose(const QStringList &args) {
    for (const QString &a : args) {
        if (a == QLatin1String("--"))
            break;
        if (a == QLatin1String("--verbose"))
            return true;
    }
    return false;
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

// One option per command-line flag, over every tool's schema, in order of first appearance: what
// the parser accepts, and how a flag the tool does not read is converted. Former flags
// ("--secondary") come last, hidden from the general help.
struct FlagSpec {
    QString flag;
    const OptionSpec *opt;
    bool former;
};

const QList<FlagSpec> &allFlags() {
    static const QList<OptionSchema> schemas = [] {
        QList<OptionSchema> list;
        for (const ToolDescriptor &d : ToolRunner::descriptors())
            list << d.schema();
        return list;
    }();
    static const QList<FlagSpec> flags = [] {
        QList<FlagSpec> list;
        QSet<QString> seen;
        for (const OptionSchema &schema : schemas)
            for (const OptionSpec &s : schema)
                if (!s.flag.isEmpty() && !seen.contains(s.flag)) {
                    seen.insert(s.flag);
                    list << FlagSpec{s.flag, &s, false};
                }
        for (const OptionSchema &schema : schemas)
            for (const OptionSpec &s : schema)
                for (const QString &alias : s.aliases)
                    if (!s.flag.isEmpty() && !seen.contains(alias)) {
                        seen.insert(alias);
                        list << FlagSpec{alias, &s, true};
                    }
        return list;
    }();
    return flags;
}

// What --help says of an option: its label with its choices or an example, else its help.
QString optionText(const OptionSpec &opt, const QStringList &outputs) {
    if (opt.control == ControlKind::none || opt.label.trimmed().isEmpty())
        return opt.help;
    QString text = opt.label.trimmed();
    OptionControl view;
    view.choices = opt.choices;
    view.choicesFromOutputs = opt.choicesFromOutputs;
    const auto choices = view.choicesFor(outputs);
    if (!choices.isEmpty())
        text += QStringLiteral(" (choix : %1)").arg(OptionSchemas::choiceList(choices));
    else if (!opt.placeholder.isEmpty())
        text += QStringLiteral(" (ex. %1)").arg(opt.placeholder);
    return text;
}

// The command-line flags of `run`: every flag of every tool's options, then --json and --help.
QList<QCommandLineOption> runFlags() {
    QList<QCommandLineOption> flags;
    for (const FlagSpec &f : allFlags()) {
        if (f.opt->type == OptionType::boolean)
            flags << QCommandLineOption(f.flag, f.opt->help);
        else
            flags << QCommandLineOption(f.flag, f.opt->help, f.opt->valueName);
    }
    flags << QCommandLineOption(QStringLiteral("json"), QStringLiteral("résultat complet en JSON"));
    flags << QCommandLineOption(QStringLiteral("verbose"), QStringLiteral("messages des bibliothèques"));
    flags << QCommandLineOption(QStringLiteral("queue"), QStringLiteral("confier le traitement à la fenêtre ouverte"));
    flags << QCommandLineOption(QStringLiteral("notify"),
                                QStringLiteral("dans la fenêtre ouverte, sinon ici avec une notification à la fin"));
    flags << QCommandLineOption({QStringLiteral("help"), QStringLiteral("h")}, QStringLiteral("aide de l'outil"));
    return flags;
}

} // namespace

std::optional<QString> checkOptions(const ToolDefinition &tool, const RunRequest &req) {
    const ToolDescriptor *d = ToolRunner::descriptor(tool.id);
    const OptionSchema schema = d ? d->schema() : OptionSchema();
    for (const FlagSpec &f : allFlags()) {
        if (!req.given.contains(f.flag))
            continue;
        const OptionSpec *opt = OptionSchemas::byFlag(schema, f.flag);
        if (!opt) {
            if (d && d->run)
                err() << QStringLiteral("Attention : « %1 » ne lit pas l'option --%2 ; elle est ignorée.")
                             .arg(tool.name, f.flag)
                      << '\n';
            continue;
        }
        if (opt->type != OptionType::choice)
            continue;
        OptionControl view;
        view.choices = opt->choices;
        view.choicesFromOutputs = opt->choicesFromOutputs;
        const auto choices = view.choicesFor(tool.outputExtensions);
        if (choices.isEmpty())
            continue;
        const QString value = req.values.value(f.flag);
        // Extensions are taken in any case, as the tools lower-case them.
        const Qt::CaseSensitivity cs = opt->choicesFromOutputs ? Qt::CaseInsensitive : Qt::CaseSensitive;
        const bool known = std::any_of(choices.cbegin(), choices.cend(), [&](const auto &choice) {
            return choice.second.toString().compare(value, cs) == 0;
        });
        if (!known)
            return QStringLiteral("Valeur « %1 » invalide pour --%2 (choix : %3).")
                .arg(value, f.flag, OptionSchemas::choiceList(choices));
    }
    err().flush();
    return std::nullopt;
}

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
    req.verbose = parser.isSet(QStringLiteral("verbose"));
    req.queue = parser.isSet(QStringLiteral("queue"));
    req.notify = parser.isSet(QStringLiteral("notify"));
    const ToolDescriptor *d = ToolRunner::descriptor(req.toolId);
    const OptionSchema schema = d ? d->schema() : OptionSchema();
    req.options = d ? ToolRunner::optionsFor(req.toolId) : ToolOptions();
    // --preset NAME: a saved preset, whose options the other flags then override. A tool whose own
    // option is spelt --preset (video formats) keeps it for its own values.
    if (d && parser.isSet(kPresetFlag)) {
        const auto named = PresetFlag::resolve(*d, restore(parser.value(kPresetFlag)), &req.presetNotice);
        if (!named)
            return fail(req.presetNotice);
        if (named->has_value()) {
            req.preset = (*named)->name;
            req.options = (*named)->options;
            req.presetNotice = (*named)->notice;
        }
    }
    for (const FlagSpec &f : allFlags()) {
        if (!parser.isSet(f.flag))
            continue;
        if (!req.preset.isEmpty() && f.flag == kPresetFlag)
            continue;
        req.given << f.flag;
        req.values.insert(f.flag, restore(parser.value(f.flag)));
        // The tool's own option under this flag; another tool's when it has none (the value is
        // still checked, then ignored with a warning).
        const OptionSpec *own = OptionSchemas::byFlag(schema, f.flag);
        const OptionSpec &opt = own ? *own : *f.opt;
        QVariant value = opt.type == OptionType::boolean ? QVariant(true) : QVariant(req.values.value(f.flag));
        // A secret typed in the command would show in the process list: "-" reads it instead.
        const bool secret = opt.control == ControlKind::secureField;
        if ((opt.name == QLatin1String("text") || secret) && value.toString() == QLatin1String("-")) {
            const auto text = readStdin();
            if (!text)
                return fail(QStringLiteral("Le texte lu sur l'entrée standard n'est pas de l'UTF-8 valide."));
            value =
                secret && text->endsWith(u'\n') ? text->chopped(text->endsWith(QLatin1String("\r\n")) ? 2 : 1) : *text;
        }
        const auto converted = OptionSchemas::convert(opt, value, false);
        if (!converted) {
            if (opt.type == OptionType::number)
                return fail(QStringLiteral("--%1 attend un nombre de secondes positif.").arg(f.flag));
            return fail(QStringLiteral("L'option --%1 attend un nombre entier.").arg(f.flag));
        }
        if (own)
            req.options.set(own->name, *converted);
    }
    return req;
}

namespace {

// Set by Ctrl+C (or a termination request) while a tool runs; the run stops at its next check.
std::atomic<bool> g_interrupted{false};
// Set once the run has seen that request: it is unwinding and removing what it made (or, for a
// dictation, handles the next request itself).
std::atomic<bool> g_cleaning{false};
// When the first request came, in milliseconds of the monotonic clock.
std::atomic<qint64> g_requestedAt{0};
// A request came again, well after the first.
std::atomic<bool> g_askedAgain{false};

qint64 monotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now); // safe in a signal handler
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Requests closer than this to the first are copies of it (see onInterrupt); a second Ctrl+C
// typed later, while the run has not yet begun to clean up, ends the process at once: the run is
// stuck in a long library call.
constexpr qint64 kInsistAfterMs = 1000;

extern "C" void onInterrupt(int signal, siginfo_t *info, void *) {
    if (!g_interrupted.exchange(true)) {
        g_requestedAt.store(monotonicMs());
        return;
    }
    // Every later request is ignored while the run stops, so that the clean-up always ends: GNU
    // timeout, a session that ends or a shell's kill send SIGTERM to this process and again to
    // its group, and the terminal sends Ctrl+C to ffmpeg and to us together. Only a Ctrl+C typed
    // again on the terminal (sent by the kernel, not by kill()), well after the first and before
    // the run has noticed it, means the user insists.
    if (monotonicMs() - g_requestedAt.load() < kInsistAfterMs)
        return;
    g_askedAgain.store(true);
    if (signal != SIGINT || !info || info->si_code != SI_KERNEL || g_cleaning.load())
        return;
    ::_exit(130);
}

// Until the run ends, Ctrl+C and SIGTERM ask the run to stop cleanly (see onInterrupt).
class InterruptGuard {
public:
    InterruptGuard() {
        g_interrupted.store(false);
        g_cleaning.store(false);
        g_askedAgain.store(false);
        struct sigaction action {};
        action.sa_sigaction = onInterrupt;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
    }
    ~InterruptGuard() {
        // A stopped run has removed what it made and the command is about to end: the handler
        // stays, so that a request still on its way (timeout's copy to the group) is ignored too
        // rather than ending the process with another status. (A program started later gets the
        // default handling back at exec.)
        if (g_interrupted.load()) {
            g_cleaning.store(true);
            return;
        }
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

    // For the run's context: true once a stop was asked; from then on the run is cleaning up.
    static bool stopRequested() {
        if (!g_interrupted.load())
            return false;
        g_cleaning.store(true);
        return true;
    }

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

// While a tool runs, what libraries write straight to standard error (Tesseract, Poppler, ONNX
// Runtime, a child's inherited stream) goes nowhere: it is English and means nothing to the
// user, who gets our French message when something fails. Qt's own messages are filtered by the
// handler (Logging::quietLibraries). --verbose, QT_LOGGING_RULES or QT_LOGGING_CONF keep them all.
class LibraryChatter {
public:
    explicit LibraryChatter(bool keep) {
        if (keep)
            return;
        userErrors(); // taken before standard error moves
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        std::fflush(stderr);
        m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (m_saved >= 0)
            ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~LibraryChatter() {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    LibraryChatter(const LibraryChatter &) = delete;
    LibraryChatter &operator=(const LibraryChatter &) = delete;

private:
    int m_saved = -1;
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
        std::fputs(QStringLiteral("\r%1 %2 %").arg(bar).arg(int(fraction * 100), 3).toUtf8().constData(), userErrors());
        std::fflush(userErrors());
        m_drawn = true;
    }

    // Removes the bar so that the messages that follow start on a clean line.
    void clear() {
        const std::lock_guard lock(m_mutex);
        if (!m_drawn)
            return;
        std::fputs("\r\033[K", userErrors());
        std::fflush(userErrors());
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
    for (const OptionSpec &s : d->options) {
        if (s.control != ControlKind::toggle || s.flag.isEmpty() || s.type != OptionType::boolean)
            continue;
        return QStringLiteral("En ligne de commande, « %1 » se dit --%2 : relancez avec --%2 pour appliquer.")
            .arg(s.label, s.flag);
    }
    return std::nullopt;
}

// How an AI tool's provider is chosen: the settings keys (shared with the window's Réglages) and
// the environment variables.
QString aiProviderHelp() {
    return QStringLiteral(
               "IA : le fournisseur est la clé %1 du fichier %2\n"
               "  ollama (par défaut, local, sans compte), tobrix (Tobrix Cloud) ou openai (clé API perso).\n"
               "  %3           modèle Ollama (par défaut %4)\n"
               "  OLLAMA_HOST                  adresse du serveur Ollama (par défaut 127.0.0.1:11434)\n"
               "  %5, %6\n"
               "                               adresse et modèle compatibles OpenAI ; la clé API est dans le\n"
               "                               trousseau du système (Réglages › IA)\n"
               "  TOBRIX_API_BASE              adresse de Tobrix Cloud\n")
        .arg(QLatin1String(AIConfig::kProviderKey), Defaults::standardFilePath(),
             QLatin1String(AIConfig::kOllamaModelKey), QLatin1String(AIConfig::kDefaultOllamaModel),
             QLatin1String(AIConfig::kCloudBaseKey), QLatin1String(AIConfig::kCloudModelKey));
}

int toolHelp(const ToolDefinition &tool) {
    const ToolDescriptor *d = ToolRunner::descriptor(tool.id);
    QTextStream &o = out();
    o << tool.name << QStringLiteral(" (") << tool.id << QStringLiteral(") — ") << tool.summary << '\n';
    o << QStringLiteral("Catégorie : ") << ToolCategories::title(tool.category) << '\n';
    const bool dictation = d && d->dictation;
    if (dictation)
        o << QStringLiteral("Dictée : enregistre le micro par défaut jusqu'à Entrée ou Ctrl+C (la fin de l'entrée "
                            "standard quand ce n'est pas un terminal), puis transcrit.")
          << '\n';
    else if (!ToolRunner::isWired(tool.id))
        o << QStringLiteral("Pas encore disponible : ") << ToolError::notImplemented(tool.name).description() << '\n';
    // A folder tool works on the folder given, and on nothing else.
    const bool folder = ToolTables::takesFolders(tool);
    if (folder)
        o << QStringLiteral("Entrée : un DOSSIER, parcouru avec ses sous-dossiers") << '\n';
    else
        o << QStringLiteral("Fichiers acceptés : ") << acceptedText(tool) << '\n';
    o << '\n' << QStringLiteral("Utilisation : tobrix run %1").arg(tool.id);
    if (folder)
        o << QStringLiteral(" DOSSIER");
    else if (!tool.acceptedExtensions.isEmpty())
        o << QStringLiteral(" FICHIER…");
    o << QStringLiteral(" [options] [--json]\n");

    QStringList lines;
    auto add = [&lines](const QString &flag, const QString &text) {
        lines << QStringLiteral("  %1 %2").arg(flag.leftJustified(16), text);
    };
    if (d) {
        for (const OptionSpec &s : d->schema()) {
            if (s.flag.isEmpty())
                continue;
            const QString flag =
                QStringLiteral("--") + s.flag + (s.valueName.isEmpty() ? QString() : QStringLiteral(" ") + s.valueName);
            QString label;
            if (s.name == QLatin1String("text") && d->text != TextInput::none)
                label = ToolTables::textLabel(tool) +
                        (d->text == TextInput::optional ? QStringLiteral(" (facultatif)") : QString()) +
                        QStringLiteral(" ; « - » : lu sur l'entrée standard");
            else
                label = optionText(s, tool.outputExtensions);
            add(flag, label);
        }
    }
    o << '\n' << QStringLiteral("Options :") << '\n';
    if (lines.isEmpty())
        o << QStringLiteral("  (aucune)") << '\n';
    for (const QString &line : lines)
        o << line << '\n';
    o << '\n';
    o << QStringLiteral("  --json           résultat complet en JSON\n");
    o << QStringLiteral("  --verbose        affiche aussi les messages des bibliothèques\n");
    if (tool.execution != ExecutionMode::local)
        o << '\n' << aiProviderHelp();
    o.flush();
    return kSuccess;
}

} // namespace

namespace {

// The kind of a failure, for `--json`: a ToolError's own kind, or the family of the error.
QString errorKind(const std::exception &e) {
    if (const auto *tool = dynamic_cast<const ToolError *>(&e)) {
        switch (tool->kind()) {
        case ToolError::Kind::notImplemented:
            return QStringLiteral("notImplemented");
        case ToolError::Kind::badInput:
            return QStringLiteral("badInput");
        case ToolError::Kind::failed:
            return QStringLiteral("failed");
        case ToolError::Kind::noInput:
            return QStringLiteral("noInput");
        case ToolError::Kind::cancelled:
            return QStringLiteral("cancelled");
        }
    }
    if (dynamic_cast<const FileSystemError *>(&e))
        return QStringLiteral("fileSystem");
    if (dynamic_cast<const TobrixError *>(&e))
        return QStringLiteral("failed");
    return QStringLiteral("unexpected");
}

// A failed run: its French text on standard error and, with --json, the same failure as a JSON
// object on standard output, so that a script reading the output learns why there is no result.
int failure(const RunRequest &req, const QString &kind, const QString &message, int status) {
    err() << message << '\n';
    err().flush();
    if (req.json) {
        const QJsonObject error{{u"kind"_s, kind}, {u"message"_s, message}};
        out() << QJsonDocument(QJsonObject{{u"error"_s, error}}).toJson(QJsonDocument::Indented);
        out().flush();
    }
    return status;
}

// Dictation: the default microphone is recorded until Enter on the terminal (the end of
// standard input when it is not one), Ctrl+C or a termination request (so `timeout 10 tobrix
// run speak-to-text` records ten seconds), then transcribed. A request made during the
// transcription stops it.
int dictate(const ToolDefinition &tool, const RunRequest &req) {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    err() << (terminal ? QStringLiteral("Enregistrement en cours… Entrée ou Ctrl+C pour arrêter.")
                       : QStringLiteral("Enregistrement en cours… jusqu'à la fin de l'entrée standard ou Ctrl+C."))
          << '\n';
    err().flush();
    // Standard input is read on a thread of its own, left to end with the process when the
    // recording stopped otherwise.
    const auto inputEnded = std::make_shared<std::atomic<bool>>(false);
    std::thread([inputEnded] {
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
        }
        inputEnded->store(true);
    }).detach();
    try {
        const InterruptGuard guard;
        bool stoppedBySignal = false;
        const RunContext context({}, [&stoppedBySignal] {
            // Once the recording stopped on a request, only a later one stops the transcription.
            return stoppedBySignal ? g_askedAgain.load() : g_interrupted.load();
        });
        const ToolResult result = MicrophoneDictation::run(
            tool.id == u"speak-fr-en",
            [&] {
                if (!g_interrupted.load() && !inputEnded->load())
                    return false;
                stoppedBySignal = g_interrupted.load();
                // From here a further request is the run's own to handle, not a reason to exit.
                g_cleaning.store(true);
                return true;
            },
            context);
        if (context.isCancelled())
            throw ToolError::cancelled();
        HistoryStore(Defaults()).record(HistoryEntry::fromRun(tool, 0, result));
        if (req.json)
            out() << QJsonDocument(resultJson(result)).toJson(QJsonDocument::Indented);
        else {
            out() << result.summary << '\n';
            printLong(out(), result.text.value_or(QString()));
        }
        out().flush();
        return kSuccess;
    } catch (const ToolError &e) {
        return failure(req, errorKind(e), e.description(),
                       e.kind() == ToolError::Kind::cancelled ? kInterrupted : kFailure);
    } catch (const TobrixError &e) {
        return failure(req, errorKind(e), e.description(), kFailure);
    } catch (const std::exception &e) {
        return failure(req, errorKind(e),
                       QStringLiteral("Erreur inattendue : %1").arg(QString::fromLocal8Bit(e.what())), kFailure);
    }
}

} // namespace

int runTool(const QStringList &args) {
    QString error;
    const auto req = parseRun(args, &error);
    if (!req)
        return usageError(error);
    if (req->toolId.isEmpty())
        return help({});
    // A run started from a file manager's menu (--notify) tells its end on the desktop.
    const auto failure = [&req](const RunRequest &r, const QString &kind, const QString &message, int status) {
        if (req->notify && kind != QLatin1String("cancelled"))
            tellDesktop(ToolRegistry::tool(req->toolId) ? ToolRegistry::tool(req->toolId)->name : req->toolId, message,
                        {}, true);
        return Commands::failure(r, kind, message, status);
    };
    const auto usage = [&](const QString &message) {
        return failure(*req, QStringLiteral("usage"),
                       message + u'\n' + QStringLiteral("Tapez « tobrix --help » pour l'aide."), kUsage);
    };
    const auto tool = ToolRegistry::tool(req->toolId);
    if (!tool)
        return usage(QStringLiteral("Outil inconnu : %1 (tobrix list donne la liste)").arg(req->toolId));
    if (req->help)
        return toolHelp(*tool);
    if (const auto bad = checkOptions(*tool, *req))
        return usage(*bad);
    if (!req->presetNotice.isEmpty()) {
        err() << req->presetNotice << '\n';
        err().flush();
    }
    QList<DroppedFile> files;
    for (const QString &path : req->files) {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return failure(*req, QStringLiteral("fileNotFound"), QStringLiteral("Fichier introuvable : %1").arg(path),
                           kFailure);
        if (!info.isReadable())
            return failure(*req, QStringLiteral("unreadable"),
                           QStringLiteral("Fichier illisible (permission refusée) : %1").arg(path), kFailure);
        files << FileInspector::inspect(info.absoluteFilePath());
    }
    // From a file manager: into the window's queue when a window runs (it shows the progress and
    // the result), else here.
    if (req->queue || (req->notify && windowIsOpen())) {
        QStringList paths;
        for (const DroppedFile &f : files)
            paths << f.path();
        return queueRun(tool->id, paths, req->options, req->json);
    }
    if (const ToolDescriptor *d = ToolRunner::descriptor(tool->id); d && d->dictation) {
        const LibraryChatter chatter(req->verbose || wantsLogs());
        return dictate(*tool, *req);
    }
    try {
        const InterruptGuard guard;
        const LibraryChatter chatter(req->verbose || wantsLogs());
        TerminalProgress bar;
        const RunContext context([&bar](double value) { bar.report(value); }, &InterruptGuard::stopRequested);
        // The run's id, shared by its history entry and its journal of changes (`tobrix undo`).
        const QUuid runId = QUuid::createUuid();
        const auto journal = DatabaseChangeJournal::forRun(Defaults(), runId.toString(QUuid::WithoutBraces).toUpper(),
                                                           tool->id, tool->name);
        context.setJournal(journal);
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
        HistoryEntry entry = HistoryEntry::fromRun(*tool, int(files.size()), result);
        entry.id = runId;
        history.record(entry);
        const int changes = journal ? journal->count() : 0;
        // A run that could not be kept, or a damaged history set aside, is said in one line.
        if (const QString problem = history.saveProblem(); !problem.isEmpty())
            err() << problem << '\n';
        if (req->json) {
            QJsonObject answer = resultJson(result);
            if (changes > 0)
                answer.insert(QStringLiteral("undo"), QJsonObject{{QStringLiteral("run"), journal->runId()},
                                                                  {QStringLiteral("changes"), changes}});
            out() << QJsonDocument(answer).toJson(QJsonDocument::Indented);
        } else {
            out() << result.summary << '\n';
            if (result.text)
                printLong(out(), *result.text);
            for (const auto &u : result.outputs)
                out() << (u.isLocalFile() ? u.toLocalFile() : u.toString()) << '\n';
        }
        out().flush();
        // A hint for whoever watches the terminal; scripts read the "undo" object of --json.
        if (changes > 0 && !req->json && ::isatty(STDERR_FILENO)) {
            err()
                << QStringLiteral("%1 changement(s) · pour annuler : tobrix undo %2").arg(changes).arg(journal->runId())
                << '\n';
            err().flush();
        }
        if (const auto hint = confirmationHint(tool->id, result)) {
            err() << *hint << '\n';
            err().flush();
        }
        if (req->notify) {
            QStringList outputs;
            for (const auto &u : result.outputs)
                if (u.isLocalFile())
                    outputs << u.toLocalFile();
            tellDesktop(tool->name, result.summary, outputs, false);
        }
        return kSuccess;
    } catch (const ToolError &e) {
        return failure(*req, errorKind(e), e.description(),
                       e.kind() == ToolError::Kind::cancelled ? kInterrupted : kFailure);
    } catch (const TobrixError &e) {
        return failure(*req, errorKind(e), e.description(), kFailure);
    } catch (const std::exception &e) {
        return failure(*req, errorKind(e),
                       QStringLiteral("Erreur inattendue : %1").arg(QString::fromLocal8Bit(e.what())), kFailure);
    }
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
        "  tobrix run OUTIL [FICHIER…] [options] --queue\n"
        "                                    confie le traitement à la fenêtre ouverte et affiche\n"
        "                                    son identifiant\n"
        "  tobrix run OUTIL FICHIER… --notify\n"
        "                                    dans la file de la fenêtre quand elle est ouverte,\n"
        "                                    sinon ici, avec une notification à la fin\n"
        "  tobrix integrate --install [--file-manager NOM] | --remove [--file-manager NOM] | --status\n"
        "                                    outils dans le clic droit des gestionnaires de\n"
        "                                    fichiers (dolphin, nautilus, nemo, thunar)\n"
        "  tobrix --palette                  ouvre la fenêtre avec la palette de commandes\n"
        "  tobrix runs [--json]              traitements de la fenêtre : en attente, en cours,\n"
        "                                    terminés\n"
        "  tobrix runs --wait ID [--json]    attend la fin du traitement ID et affiche son\n"
        "                                    résultat comme « tobrix run »\n"
        "  tobrix suggest FICHIER… [--json]  outils proposés pour ces fichiers, dans l'ordre\n"
        "                                    de la fenêtre\n"
        "  tobrix history [--json]           historique des exécutions et totaux (octets\n"
        "                                    économisés, temps gagné)\n"
        "  tobrix undo ID|--last [--dry-run] [--json]\n"
        "                                    annule les changements d'un traitement : fichiers\n"
        "                                    remis en place, sortis de la corbeille ; --dry-run\n"
        "                                    liste seulement\n"
        "  tobrix sync [--channel C] [--json]\n"
        "                                    synchronise le catalogue distant, les drapeaux, la\n"
        "                                    configuration et les nouveautés (canaux : stable, beta,\n"
        "                                    experimental ; TOBRIX_API_BASE change l'adresse de l'API)\n"
        "  tobrix selftest                   test intégré sur une image générée (statut 0 si tout\n"
        "                                    passe, 1 sinon ; TOBRIX_SELFTEST fait de même)\n"
        "  tobrix --help                     affiche cette aide\n"
        "\n"
        "Options de « run » (tobrix run OUTIL --help : celles que l'outil lit, avec leurs choix) :\n");
    for (const FlagSpec &f : allFlags()) {
        if (f.former)
            continue;
        const OptionSpec &opt = *f.opt;
        const QString flag =
            QStringLiteral("--") + f.flag + (opt.valueName.isEmpty() ? QString() : QStringLiteral(" ") + opt.valueName);
        out() << QStringLiteral("  %1 %2\n")
                     .arg(flag.leftJustified(15), opt.help.isEmpty() ? optionText(opt, {}) : opt.help);
    }
    out() << QStringLiteral("  %1 %2\n")
                 .arg(QStringLiteral("--json").leftJustified(15), QStringLiteral("résultat complet en JSON"));
    out() << QStringLiteral("  %1 %2\n")
                 .arg(QStringLiteral("--verbose").leftJustified(15),
                      QStringLiteral("affiche aussi les messages des bibliothèques (en anglais)"));
    out() << QStringLiteral(
        "\n"
        "Le résumé s'affiche d'abord, puis le texte, puis chaque fichier créé.\n"
        "Ctrl+C arrête l'outil et retire les fichiers qu'il a commencé à écrire.\n"
        "Statut de sortie : 0 réussite, 1 échec de l'outil, 2 erreur d'utilisation, 130 interrompu.\n");
    out().flush();
    return kSuccess;
}

} // namespace Commands
