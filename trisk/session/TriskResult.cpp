#include "trisk/session/TriskResult.h"

#include "trisk/TriskApi.h"

const char* trisk_rvText(TRISK_RV rv) {
    switch (rv) {
    case TRISK_OK:
        return "Ok";
    case TRISK_FUNCTION_FAILED:
        return "Function failed";
    case TRISK_FUNCTION_NOT_SUPPORTED:
        return "Function not supported";
    case TRISK_PADDING_INVALID:
        return "Padding is invalid";
    case TRISK_ALGORITHM_INVALID:
        return "Algorithm is invalid";
    case TRISK_ENGINE_INVALID:
        return "Engine is invalid";
    case TRISK_MODE_INVALID:
        return "Symmetric mode is invalid";
    case TRISK_KEY_SIZE_INVALID:
        return "Key size is invalid";
    case TRISK_MAPPING_INVALID:
        return "Mapping table is invalid";
    case TRISK_KMM_INVALID:
        return "KMM is invalid";
    case TRISK_KEY_INVALID:
        return "Key is invalid";
    case TRISK_OPERATION_ACTIVE:
        return "Operation is active";
    case TRISK_OPERATION_NOT_INITIALIZED:
        return "Operation not initialized";
    case TRISK_TOO_MANY_SESSIONS:
        return "Too many open sessions";
    case TRISK_SESSION_HANDLE_INVALID:
        return "Session handle is invalid";
    case TRISK_NOT_INITIALIZED:
        return "Trisk not initialized";
    case TRISK_ALREADY_INITIALIZED:
        return "Trisk already initialized";
    case TRISK_INVALID_PARAMETER:
        return "Invalid parameter";
    default:
        return "unknown";
    }
}
