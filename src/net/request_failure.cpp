#include "net/request_failure.h"

#include "text/encoding.h"

namespace tarv::net {

const Text& failureName(Failure failure) {
    switch (failure) {
        case Failure::None:
            break;
        case Failure::Other:
            return TXT("网络错误");
        case Failure::BadAddress:
            return TXT("地址无效");
        case Failure::BadProxy:
            return TXT("代理地址无效");
        case Failure::Resolve:
            return TXT("域名解析失败");
        case Failure::Refused:
            return TXT("连接被拒绝");
        case Failure::Unreachable:
            return TXT("连不到服务器");
        case Failure::ConnectTimeout:
            return TXT("连接超时");
        case Failure::ConnectFailed:
            return TXT("连接失败");
        case Failure::ProxyFailed:
            return TXT("代理连接失败");
        case Failure::CertificateExpired:
            return TXT("证书已过期");
        case Failure::CertificateNotYetValid:
            return TXT("证书尚未生效");
        case Failure::CertificateHostMismatch:
            return TXT("证书与主机名不符");
        case Failure::CertificateUntrusted:
            return TXT("证书不受信任");
        case Failure::CertificateInvalid:
            return TXT("证书无效");
        case Failure::TlsFailed:
            return TXT("加密连接失败");
        case Failure::SendFailed:
            return TXT("请求发送失败");
        case Failure::Reset:
            return TXT("连接被重置");
        case Failure::Closed:
            return TXT("连接被关闭");
        case Failure::NoAnswer:
            return TXT("服务器没有应答");
        case Failure::ReadTimeout:
            return TXT("读取超时");
        case Failure::TimedOut:
            return TXT("请求超时");
        case Failure::ReceiveFailed:
            return TXT("读取应答失败");
        case Failure::AnswerTooLarge:
            return TXT("应答太大");
        case Failure::TooManyRedirects:
            return TXT("转向次数太多");
        case Failure::Stopped:
            return TXT("已停止");
        case Failure::Forbidden:
            return TXT("这个线程不能发请求");
    }
    static const Text none;
    return none;
}

}  // namespace tarv::net
