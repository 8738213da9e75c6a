// libecal-2.0 (with the libedataserver, libical-glib and GLib functions it brings), opened at run
// time: the one table of the functions the Evolution Data Server source calls.
#pragma once

#include <libecal/libecal.h>

struct EcalLibrary {
    decltype(&::g_object_unref) unref;
    decltype(&::g_list_free_full) freeList;
    decltype(&::g_list_free) freeListCells;
    decltype(&::g_slist_free_full) freeSlist;
    decltype(&::g_hash_table_get_keys) hashKeys;
    decltype(&::g_hash_table_unref) unrefHash;
    decltype(&::g_error_free) freeError;
    decltype(&::g_cancellable_new) newCancellable;
    decltype(&::g_cancellable_cancel) cancel;
    decltype(&::e_source_registry_new_sync) newRegistry;
    decltype(&::e_source_registry_list_enabled) listEnabled;
    decltype(&::e_source_registry_ref_source) refSource;
    decltype(&::e_source_get_parent) parent;
    decltype(&::e_source_get_display_name) displayName;
    decltype(&::e_source_has_extension) hasExtension;
    decltype(&::e_source_get_extension) extension;
    decltype(&::e_source_backend_get_backend_name) backendName;
    decltype(&::e_source_webdav_get_email_address) webdavAddress;
    decltype(&::e_source_local_get_email_address) localAddress;
    decltype(&::e_source_collection_get_identity) collectionIdentity;
    decltype(&::e_source_mail_identity_get_address) identityAddress;
    decltype(&::e_source_mail_identity_get_aliases_as_hash_table) identityAliases;
    decltype(&::e_cal_client_connect_sync) connect;
    decltype(&::e_cal_client_get_object_list_sync) objectList;
    decltype(&::e_cal_client_get_objects_for_uid_sync) objectsForUid;
    decltype(&::e_cal_component_get_icalcomponent) componentIcal;
    decltype(&::e_cal_client_get_timezone_sync) timezone;
    decltype(&::i_cal_object_get_native) native;
    decltype(&::i_cal_timezone_get_component) timezoneComponent;
};

// The table, loaded on first use and kept for good; null when libecal or one of its functions is
// missing, and then the desktop's calendars cannot be read. GLib's log is silenced on loading.
const EcalLibrary* ecalLibrary();
