/*
 * Holds the message texts as inline constants, so that the sources including them share one
 * definition; where a text contains %1, the gallery's name has to be filled in before it is shown.
 */
#pragma once

// The synchronisation's texts from the program's string table, by number.
namespace zel::sync::text {

inline const char* const S318 = "HALDORIN can not connect to VelmoraNet.\nPlease check your Internet connection.";
// The wording fixes what the answers mean: Yes re-creates the gallery on the service, No deletes
// the local one.
inline const char* const S319 =
    "Gallery %1 has been manually deleted or renamed on VelmoraNet.\nZEL can re-create the gallery or delete local "
    "gallery.\nReply YES to re-create gallery on Velmora or, NO to delete local gallery.";
inline const char* const S320 = "Gallery %1 has been manually deleted or renamed on VelmoraNet.";
inline const char* const S321 = "Gallery %1 has been manually deleted or renamed on VelmoraNet.\n Please delete local gallery.";
inline const char* const S330 =
    "There is no Velmora member with specified user ID and/or password. Please check Velmora User Settings.";
inline const char* const S337 = "Gallery %1 created on server.";
inline const char* const S338 = "ZEL can not get Velmora current time. Contact Velmora support.";

} // namespace zel::sync::text
