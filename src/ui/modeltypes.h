#pragma once

#include "app/appmodel.h"
#include "app/whatsnewfeed.h"

#include <QQmlEngine>

// The application model's view types as QML knows them: typed properties in the screens, and
// the lint checks every binding against them. None is created from QML; the model makes them.

struct ToolSessionForeign {
    Q_GADGET
    QML_FOREIGN(ToolSession)
    QML_NAMED_ELEMENT(ToolSession)
    QML_UNCREATABLE("Fourni par AppModel.session.")
};

struct RunResultForeign {
    Q_GADGET
    QML_FOREIGN(RunResult)
    QML_NAMED_ELEMENT(RunResult)
    QML_UNCREATABLE("Fourni par AppModel.session.result.")
};

struct RunForeign {
    Q_GADGET
    QML_FOREIGN(Run)
    QML_NAMED_ELEMENT(Run)
    QML_UNCREATABLE("Fourni par AppModel.queue.")
};

struct RunListForeign {
    Q_GADGET
    QML_FOREIGN(RunList)
    QML_NAMED_ELEMENT(RunList)
    QML_UNCREATABLE("Fourni par AppModel.queue.")
};

struct ToolListModelForeign {
    Q_GADGET
    QML_FOREIGN(ToolListModel)
    QML_NAMED_ELEMENT(ToolListModel)
    QML_UNCREATABLE("Fourni par AppModel.")
};

struct PaletteModelForeign {
    Q_GADGET
    QML_FOREIGN(PaletteModel)
    QML_NAMED_ELEMENT(PaletteModel)
    QML_UNCREATABLE("Fourni par AppModel.palette.")
};

struct RecipeBookForeign {
    Q_GADGET
    QML_FOREIGN(RecipeBook)
    QML_NAMED_ELEMENT(RecipeBook)
    QML_UNCREATABLE("Fourni par AppModel.recipes.")
};

struct WatchBookForeign {
    Q_GADGET
    QML_FOREIGN(WatchBook)
    QML_NAMED_ELEMENT(WatchBook)
    QML_UNCREATABLE("Fourni par AppModel.watchFolders.")
};

struct FileListModelForeign {
    Q_GADGET
    QML_FOREIGN(FileListModel)
    QML_NAMED_ELEMENT(FileListModel)
    QML_UNCREATABLE("Fourni par AppModel.")
};

struct OptionControlModelForeign {
    Q_GADGET
    QML_FOREIGN(OptionControlModel)
    QML_NAMED_ELEMENT(OptionControlModel)
    QML_UNCREATABLE("Fourni par AppModel.session.controls.")
};

struct HistoryListModelForeign {
    Q_GADGET
    QML_FOREIGN(HistoryListModel)
    QML_NAMED_ELEMENT(HistoryListModel)
    QML_UNCREATABLE("Fourni par AppModel.runs.")
};

// Made by the what's-new page itself, so its filter starts afresh each time the page opens.
struct WhatsNewFeedForeign {
    Q_GADGET
    QML_FOREIGN(WhatsNewFeed)
    QML_NAMED_ELEMENT(WhatsNewFeed)
};

struct SettingsModelForeign {
    Q_GADGET
    QML_FOREIGN(SettingsModel)
    QML_NAMED_ELEMENT(SettingsModel)
    QML_UNCREATABLE("Fourni par AppModel.settings.")
};
