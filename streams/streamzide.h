// The ZIDE stages of one stream: the message filter (with the types a
// station translation keeps), the streams added to this one, and the station
// translations with the messages they generate. It works on its stream's
// per-chunk lists and RTCM 3 decoder, between decoding and sending.
#pragma once

#include "foundation/rtklibapi.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class ProcessStream;
struct StreamState;

class StreamZide
{
public:
    StreamZide(ProcessStream &stream, StreamState &state);

    // Filter ------------------------------------------------------------------------
    bool isZideFilterActive() const { return m_zideFilterActive; }
    QList<int> getZideFilterList() const { return m_zideFilterList; }
    int getZideFilterCount() const { return m_zideFilterList.size(); }
    QString getZideFilterText() const;
    QList<int> getMsgSetKeep() const { return m_msgSetKeep; }
    void setZideFilterActive(bool on);
    void setZideFilterList(const QList<int> &list);
    void setZideFilterText(const QString &text);
    // The filter is on with a non-empty message list.
    bool isFiltering() const;
    bool isPassedByFilter(int type) const;
    bool isPassedOrKept(int type) const;
    QString getMsgSetText();
    QList<int> computeMsgSet();
    void scheduleMsgSetRecompute(bool announce);
    void markFilteredMessages();

    // Added streams --------------------------------------------------------------------
    bool isZideAddActive() const { return m_zideAddActive; }
    QStringList getZideAddList() const { return m_zideAddList; }
    QString getZideAddText() const { return m_zideAddList.join(QLatin1String(",<br>")); }
    int getZideAddCount() const { return m_zideAddList.size(); }
    QString getZideAddAt(int i) const { return m_zideAddList.value(i); }
    void setZideAddActive(bool on);
    void setZideAddList(const QStringList &list);
    bool isAddingStreams() const { return m_zideAddActive && !m_zideAddList.isEmpty(); }

    // Translations ----------------------------------------------------------------------
    int getZideTransCount() const { return m_zideTransList.size(); }
    QString getZideTransText() const { return m_zideTransList.join(QLatin1String(",<br>")); }
    QStringList getTransSettingsShown(bool skipInactive, bool highlight) const;
    bool isZideTransActive() const { return m_zideTransActive; }
    QStringList getZideTransList() const { return m_zideTransList; }
    void setZideTransActive(bool on);
    void setZideTransList(const QStringList &list);
    bool isTranslating() const { return m_zideTransActive && !m_zideTransList.isEmpty(); }
    bool isZideActive() const { return isFiltering() || isAddingStreams() || isTranslating(); }
    QString transSettingFor(const QString &keyword) const;
    bool isTransOn(const QString &keyword) const;
    bool isTransSettingActive(const QString &keyword) const;
    bool isTransActive(const QString &keyword) const;
    static QString transDisplayName(const QString &keyword);
    QString getTranslationsText(const QStringList &list, const QString &separator, int *count) const;
    QString listTranslations(bool activeOnly) const;
    void setupMsgTrans(bool apply);
    // Reloads the translation settings; its timer calls it while translating.
    void updateTransStaData();
    void setForceEmptyMT1230(bool on);
    bool getForceEmptyMT1230() const { return m_forceEmptyMT1230; }
    // Loads the translations before the first decoded chunk, so no decoded
    // message leaves untranslated, and reloads the station data every 30 s.
    void startTranslations();
    // Loaded before any station data had come, the translated record lacked
    // every received field: it is loaded again once they are here.
    void reloadTranslationsFor(const sta_t *decoded);
    void insertGeneratedMessages();
    void insertMessageAt(int index, int type, const QByteArray &frame, const QString &text);

    // Station message store: the latest message of each station type.
    void storeStationMessage(int type, const QByteArray &frame);
    QString getStationMsgTypesText() const;
    QByteArray getStationMsgBytes() const;
    int getStationMsgCount() const { return m_stationMsgFrames.size(); }
    QList<int> stationMsgTypes() const { return m_stationMsgTypes; }
    void clearStationMessages()
    {
        m_stationMsgTypes.clear();
        m_stationMsgFrames.clear();
    }

    // The ZIDE dialog shown for this stream, if any.
    void setZideMainDialog(QObject *dialog);
    QObject *getZideMainDialog() const { return m_zideDialog.data(); }
    void refreshZideMainDialog();

private:
    void loadEcef(const QString &setting);
    void loadStation(const QString &setting);
    void loadLastObs(const QString &setting, bool apply);

    ProcessStream &m_ps;
    StreamState &m_state;
    bool m_zideFilterActive = false;
    QList<int> m_zideFilterList;
    QList<int> m_msgSetKeep;
    QList<int> m_msgSet;
    bool m_zideAddActive = false;
    QStringList m_zideAddList;
    bool m_zideTransActive = false;
    QStringList m_zideTransList;
    bool m_stationTimerStarted = false;
    bool m_transLoadedEmpty = false; // the last load found no received station descriptors
    QTimer m_stationTimer;
    bool m_forceEmptyMT1230 = false;
    QPointer<QObject> m_zideDialog;
    QList<int> m_stationMsgTypes;
    QList<QByteArray> m_stationMsgFrames;
};
