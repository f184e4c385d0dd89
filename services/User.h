#pragma once

#include <juce_core/juce_core.h>

/** The signed-in account, as Manager builds it after a successful sign-in. */
struct User final
{
    juce::String firstName;
    juce::String lastName;
    juce::String userName;        ///< The e-mail address as typed at sign-in; the account picture is cached under it.
    juce::String email;           ///< The e-mail address as the backend returned it.
    juce::String profileImageUrl; ///< The account's own picture, or the avatar-service address made from email.

    /** The first and last name joined by one space, as the header shows them. */
    juce::String getFullName() const { return firstName + " " + lastName; }
};
