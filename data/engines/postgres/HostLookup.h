#pragma once
// The look-up of server names, each on a thread of its own, so that waiting for the
// resolver is bounded like every other wait on the network: the caller polls
// descriptor() within its budget and may walk away; a resolver that never answers holds
// only its own thread, which ends whenever the resolver does.

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class HostLookup
{
public:
    struct Host {
        QString name;          // as the settings give it
        QStringList addresses; // numeric addresses; empty when none was looked up
        QString error;         // why the look-up failed ("could not translate host name ...")
    };

    // Starts a look-up for each entry that is a name; a numeric address, a socket folder
    // ("/...") or an empty entry needs none. Throws EDatabaseError when no thread can start.
    explicit HostLookup(const QStringList &hosts);
    ~HostLookup();
    HostLookup(const HostLookup &) = delete;
    HostLookup &operator=(const HostLookup &) = delete;

    // Readable once every look-up has ended.
    int descriptor() const;
    bool finished() const;
    // Each host with its outcome, in the settings' order (once finished()).
    std::vector<Host> hosts() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
