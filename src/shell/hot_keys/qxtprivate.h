#pragma once

// Base of a private part: holds the back pointer to its public object.
template <typename Pub>
class QxtPrivate
{
public:
    virtual ~QxtPrivate() = default;
    void setPublic(Pub *pub) { mPublic = pub; }
    Pub &qxt_p() { return *mPublic; }
    const Pub &qxt_p() const { return *mPublic; }

private:
    Pub *mPublic = nullptr;
};
