// What the rover connections hand to the AVL position server: each GGA
// sentence with the record of the connection that sent it.
#pragma once

#include <QString>

class MountPt;

class AvlSink
{
public:
    virtual ~AvlSink() = default;
    virtual void addEntry(const MountPt *client, const QString &gga) = 0;
};
