// The relayed-stream wizard: four pages lead to one new relay slot. Finish
// creates the slot (with the secure flag chosen on the caster page, so its
// very first connection is TLS), hands it to the server at once, starts it,
// saves the relay slots and, when asked, the named configuration. Cancel
// creates nothing. Run modally.
#pragma once

#include "caster/connection/casterconnectiondetails.h"

#include <QWizard>

class CasterTableReader;
class Console;
class RelayedCasterPage;
class TheServer;

class RelayedConfigWizard : public QWizard
{
    Q_OBJECT
public:
    explicit RelayedConfigWizard(QWidget *parent = nullptr);
    ~RelayedConfigWizard() override;

    void setUpPages(TheServer *server, Console *console, bool verbose, CasterTableReader *reader = nullptr);
    void collectDetails(CasterConnectionDetails *record) const;
    RelayedCasterPage *casterPage() const { return m_casterPage; }

public slots:
    void onFinishClicked();
    void reject() override;

private:
    TheServer *m_server = nullptr;
    Console *m_console = nullptr;
    QString m_logOwner, m_logTag;
    bool m_verbose = false;
    RelayedCasterPage *m_casterPage = nullptr;
};
