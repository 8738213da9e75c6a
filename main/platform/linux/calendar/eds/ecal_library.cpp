/*
 * Opens libecal once and fills a table of function pointers, from that library and the ones it
 * depends on, through a single handle. The table is handed out only when every name was found and
 * GLib's logging has been silenced, so a caller checks one pointer for null and may then call any
 * entry. The first result, null included, is kept for the life of the process.
 */
#include "platform/linux/calendar/eds/ecal_library.h"

#include "platform/linux/library.h"

namespace {

// Reporting the record as handled keeps GLib from trying its fallback writer, which would print
// it.
GLogWriterOutput dropRecord(GLogLevelFlags, const GLogField*, gsize, gpointer) {
    return G_LOG_WRITER_HANDLED;
}

// Takes the messages sent through g_log, as the writer above takes structured ones. Dropping the
// text does not stop GLib from aborting on a fatal message.
void dropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

const EcalLibrary* load() {
    // RTLD_NOW makes an unresolved function in the library fail here instead of at a later call.
    // RTLD_LOCAL keeps its symbols out of the global scope, so they are reached through the
    // handle.
    void* library = dlopen("libecal-2.0.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    EcalLibrary loaded;
    EcalLibrary* table = &loaded;
    // decltype takes only the type from the GLib header, so the program needs no link to the
    // library.
    decltype(&::g_log_set_writer_func) setWriter;
    decltype(&::g_log_set_default_handler) setHandler;
    // The chain stops at the first missing name and leaves the later members unset, so the table
    // must not be used unless complete is true.
    bool complete =
        resolve(library, "g_log_set_writer_func", setWriter) &&
        resolve(library, "g_log_set_default_handler", setHandler) &&
        resolve(library, "g_object_unref", table->unref) &&
        resolve(library, "g_list_free_full", table->freeList) &&
        resolve(library, "g_list_free", table->freeListCells) &&
        resolve(library, "g_slist_free_full", table->freeSlist) &&
        resolve(library, "g_hash_table_get_keys", table->hashKeys) &&
        resolve(library, "g_hash_table_unref", table->unrefHash) &&
        resolve(library, "g_error_free", table->freeError) &&
        resolve(library, "g_cancellable_new", table->newCancellable) &&
        resolve(library, "g_cancellable_cancel", table->cancel) &&
        resolve(library, "e_source_registry_new_sync", table->newRegistry) &&
        resolve(library, "e_source_registry_list_enabled", table->listEnabled) &&
        resolve(library, "e_source_registry_ref_source", table->refSource) &&
        resolve(library, "e_source_get_parent", table->parent) &&
        resolve(library, "e_source_get_display_name", table->displayName) &&
        resolve(library, "e_source_has_extension", table->hasExtension) &&
        resolve(library, "e_source_get_extension", table->extension) &&
        resolve(library, "e_source_backend_get_backend_name", table->backendName) &&
        resolve(library, "e_source_webdav_get_email_address", table->webdavAddress) &&
        resolve(library, "e_source_local_get_email_address", table->localAddress) &&
        resolve(library, "e_source_collection_get_identity", table->collectionIdentity) &&
        resolve(library, "e_source_mail_identity_get_address", table->identityAddress) &&
        resolve(library, "e_source_mail_identity_get_aliases_as_hash_table",
                table->identityAliases) &&
        resolve(library, "e_cal_client_connect_sync", table->connect) &&
        resolve(library, "e_cal_client_get_object_list_sync", table->objectList) &&
        resolve(library, "e_cal_client_get_objects_for_uid_sync", table->objectsForUid) &&
        resolve(library, "e_cal_component_get_icalcomponent", table->componentIcal) &&
        resolve(library, "e_cal_client_get_timezone_sync", table->timezone) &&
        resolve(library, "i_cal_object_get_native", table->native) &&
        resolve(library, "i_cal_timezone_get_component", table->timezoneComponent);
    if (!complete) return nullptr;
    // Before any other GLib call, so that no warning of the libraries reaches standard error.
    setWriter(dropRecord, nullptr, nullptr);
    setHandler(dropMessage, nullptr);
    // The copy on the heap outlives this call. The library stays open too, since the pointers lead
    // into it.
    return new EcalLibrary(loaded);
}

}  // namespace

const EcalLibrary* ecalLibrary() {
    static const EcalLibrary* table = load();
    return table;
}
