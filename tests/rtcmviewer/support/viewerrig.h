// A stream processor under a manual clock, fed RTCM 3 frames through the
// real codec and forwarding its messages into an RTCM viewer.
#pragma once

#include "foundation/clock.h"
#include "foundation/console.h"
#include "model/mountpt.h"
#include "streams/processstream.h"
#include "streams/streamdatalog.h"
#include "support/rtcm3testencoder.h"
#include "support/streamtestserver.h"
#include "ui/rtcmstringlistview.h"
#include "ui/rtcmtableview.h"
#include "ui/rtcmviewer.h"

#include <QTableWidget>
#include <QTreeWidget>

#include <memory>

struct ViewerRig
{
    explicit ViewerRig(const QString &name = QStringLiteral("BASE1"))
    {
        Clock::setInstance(&clock);
        mountPt.setIdentity(MountPtType::RawTcp, 1, 100, 0, QStringLiteral("127.0.0.1"), 2101, QString(), name,
                            QString(), QString(), QString(), QString(), QString(), false);
        stream.reset(new ProcessStream(nullptr, MountPtType::RawTcp));
        stream->init(false, &console, &server, &mountPt, &viewer);
        finishAnalysis(stream.get(), encoder, clock);
        stream->dataLog().setShowInRtcmViewer(true);
    }

    // A stream decodes once its format analysis is over: RTCM 3 epochs a
    // second apart until then.
    static void finishAnalysis(ProcessStream *s, Rtcm3TestEncoder &enc, ManualClock &clk)
    {
        for (int second = 0; (s->isInAnalysis() || !s->isAnalysisStarted()) && second < 300; ++second) {
            enc.setEpoch(second);
            s->processData(enc.frame(1005, 0) + enc.frame(1004, 0));
            clk.advanceMs(1000);
        }
    }
    ~ViewerRig()
    {
        stream.reset();
        Clock::setInstance(nullptr);
    }

    void feed(const QByteArray &bytes) { stream->processData(bytes); }
    Rtcm3ToolboxView *page() const { return viewer.tabs()->page(mountPt.displayName()); }
    Rtcm3TableView *tables() const { return page() ? page()->tableView() : nullptr; }
    Rtcm3StringListView *lines() const { return page() ? page()->listView() : nullptr; }
    QTableWidget *detail(int type) const { return tables() ? tables()->detailTable(type) : nullptr; }
    // The content lines of the newest message of that number.
    QStringList linesOf(int type) const
    {
        QStringList out;
        Rtcm3StringListView *v = lines();
        for (int i = v ? v->topLevelItemCount() - 1 : -1; i >= 0; --i) {
            QTreeWidgetItem *item = v->topLevelItem(i);
            if (!item->text(0).contains(QStringLiteral("RTCM %1").arg(type)))
                continue;
            out << item->text(0);
            for (int c = 0; c < item->childCount(); ++c)
                out << item->child(c)->text(0);
            break;
        }
        return out;
    }

    ManualClock clock;
    Console console;
    StreamTestServer server;
    MountPt mountPt;
    Rtcm3Viewer viewer;
    Rtcm3TestEncoder encoder;
    std::unique_ptr<ProcessStream> stream;
};
