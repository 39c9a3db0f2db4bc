// The names of the caster's named reports, written once: the report table
// (ReportGenerator::reports()) names its rows with them, and the tables and
// callers that ask for a report (the document viewer's page table and report
// menus, the report links of the windows) name the report through them.
#pragma once

namespace ReportName {
constexpr char Clients[] = "CLIENTS";
constexpr char ClientsByMountPt[] = "CLIENTS-BY-MOUNTPT";
constexpr char ClientsByNmeaState[] = "CLIENTS-BY-NMEA_STATE";
constexpr char ClientsByName[] = "CLIENTS-BY-NAME";
constexpr char ClientsByAgent[] = "CLIENTS-BY-AGENT";
constexpr char Near[] = "NEAR";
constexpr char IpList[] = "IP_List";
constexpr char IpUsage[] = "IP Usage Report";
constexpr char BaseEntry[] = "base_entry";
constexpr char IpEntry[] = "ip_entry";
constexpr char IpBans[] = "IP_Ban_Report";
constexpr char UpTime[] = "UpTime";
constexpr char Process[] = "Process_Report";
constexpr char Offline[] = "Offline";
constexpr char OfflineStreams[] = "OFFLINE_RPT";
constexpr char StreamsByDataReceived[] = "STREAMS_ByDataReceived";
constexpr char StreamsByDataServed[] = "STREAMS_ByDataServed";
constexpr char StreamsByClientsServed[] = "STREAMS_ByClientsServed";
constexpr char StreamsByConnectionTime[] = "STREAMS_ByConnectionTime";
constexpr char StreamsByMostConnections[] = "STREAMS_ByMostConnections";
constexpr char RecentRelay[] = "Recent RR Connections";
constexpr char RecentPushIn[] = "Recent Push-In Connections";
constexpr char RecentPushOut[] = "Recent Push-Out Connections";
constexpr char RecentSerial[] = "Recent Serial Connections";
constexpr char RecentRawTcp[] = "Recent RAW TCP/IP Connections";
constexpr char MailLog[] = "eMail_Logs";
constexpr char UserEntry[] = "user_entry";
} // namespace ReportName
