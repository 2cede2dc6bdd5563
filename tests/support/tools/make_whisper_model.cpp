// make-whisper-test-model OUT.bin [SEED] — writes a tiny random whisper.cpp model (see
// whispertestmodel.h), for trying the speech tools without real weights.
#include "support/whispertestmodel.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage : make-whisper-test-model SORTIE.bin [GRAINE]\n");
        return 2;
    }
    const quint32 seed = args.size() == 3 ? args[2].toUInt() : 1;
    if (!WhisperTestModel::write(args[1], seed)) {
        std::fprintf(stderr, "écriture impossible : %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
