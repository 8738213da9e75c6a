/*
 * Turns the store's asynchronous access request into a blocking command that ends in one status
 * name or a failure.
 */
#include "calendar/request.h"

#include <memory>
#include <optional>
#include <semaphore>

#include "output.h"

std::string accessName(long status) {
    if (status == EKAuthorizationStatusFullAccess) return "granted";
    if (status == EKAuthorizationStatusNotDetermined) return "notDetermined";
    // Write-only access (4) lands here too, as does restricted (1).
    return "denied";
}

void requestCommand(EKEventStore store) {
    // Shared with the completion, which may outlive this frame only by its own return.
    auto done = std::make_shared<std::binary_semaphore>(0);
    auto requestError = std::make_shared<std::optional<NSError>>();
    requestFullAccessToEventsWithCompletion(
        store, [done, requestError](bool, std::optional<NSError> error) {
            *requestError = std::move(error);
            // Comes after the error is stored, so the waiting thread reads it complete.
            done->release();
        });
    done->acquire();
    if (*requestError) fail((*requestError)->localizedDescription);
    // Asked afresh once the answer is in; the completion's granted flag is ignored.
    printAccess(accessName(authorizationStatusForEntityType(EKEntityTypeEvent)));
}
