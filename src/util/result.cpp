#include "util/result.h"

#include <cerrno>

namespace orvik {

std::string system_error_text(ErrorCode code) {
    switch (code) {
    case ErrorCode::NotFound: return "The system cannot find the file specified. (os error 2)";
    case ErrorCode::AccessDenied: return "Access is denied. (os error 5)";
    case ErrorCode::InUse:
        return "The process cannot access the file because it is being used by another process. (os error 32)";
    case ErrorCode::ReadOnlyAsIs: return "Access is denied. (os error 5)";
    case ErrorCode::AlreadyExists: return "Cannot create a file when that file already exists. (os error 183)";
    case ErrorCode::NotEmpty: return "The directory is not empty. (os error 145)";
    case ErrorCode::NotADirectory: return "The directory name is invalid. (os error 267)";
    case ErrorCode::IsADirectory: return "Access is denied. (os error 5)";
    case ErrorCode::InvalidArgument: return "The parameter is incorrect. (os error 87)";
    case ErrorCode::NoSpace: return "There is not enough space on the disk. (os error 112)";
    case ErrorCode::Unsupported: return "The request is not supported. (os error 50)";
    case ErrorCode::Cancelled: return "The operation was canceled by the user. (os error 1223)";
    case ErrorCode::Io: return "The request could not be performed because of an I/O device error. (os error 1117)";
    case ErrorCode::Other: break;
    }
    return "An unexpected error occurred.";
}

Error Error::from_code(ErrorCode code, std::string call) {
    return Error(code, system_error_text(code), std::move(call));
}

Error Error::from_errno(std::string call, int error_number) {
    ErrorCode code = ErrorCode::Io;
    switch (error_number) {
    case ENOENT: code = ErrorCode::NotFound; break;
    case EACCES:
    case EPERM:
    case EROFS: code = ErrorCode::AccessDenied; break;
    case EBUSY:
    case ETXTBSY: code = ErrorCode::InUse; break;
    case EEXIST: code = ErrorCode::AlreadyExists; break;
    case ENOTEMPTY: code = ErrorCode::NotEmpty; break;
    case ENOTDIR: code = ErrorCode::NotADirectory; break;
    case EISDIR: code = ErrorCode::IsADirectory; break;
    case EINVAL:
    case ENAMETOOLONG: code = ErrorCode::InvalidArgument; break;
    case ENOSPC: code = ErrorCode::NoSpace; break;
    case ENOTSUP: code = ErrorCode::Unsupported; break;
    default: break;
    }
    return from_code(code, std::move(call));
}

}  // namespace orvik
