// The two switches of the user account store that decide the authentication
// field of every caster entry and the closed-caster notice of the browser page.
#pragma once

class AccountSwitches
{
public:
    virtual ~AccountSwitches() = default;
    virtual bool isAnonymousAllowed() const = 0;
    virtual bool isEmailRequiredForAnonymous() const = 0;
};
