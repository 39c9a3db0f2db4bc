// The chart window of a stream's navigation filter, as the stream processor
// sees it: the two check boxes it reads, a refresh from the solution store,
// show and close. The window emits chartClosed however it is closed and
// filterModeChanged when its PPP box changes. The server creates it
// (StreamServer::createNavChart); the processor owns it.
#pragma once

#include <QObject>

#include <functional>

class ProcessStream;
class SolutionSet;

class NavChart : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~NavChart() override = default;

    virtual bool isPppMode() const = 0;
    virtual bool isLogPosition() const = 0;
    // Redraws from the stream's solution store, showing the newest fix.
    virtual void refreshFromStore() = 0;
    virtual void showChart() = 0;
    virtual bool isChartHidden() const = 0;
    // Closes the window; it emits chartClosed.
    virtual void closeChart() = 0;

    // With a display, the program sets the maker of the chart windows; a
    // server that makes none (StreamServer::createNavChart answers null)
    // leaves it to this maker. Unset without a display.
    using Factory = std::function<NavChart *(ProcessStream *, SolutionSet *)>;
    static Factory &displayFactory()
    {
        static Factory factory;
        return factory;
    }

signals:
    void chartClosed(int result);
    void filterModeChanged(bool pppMode);
};
