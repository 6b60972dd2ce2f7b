// English texts for the error numbers the component produces, worded for
// this platform. One row per code; later layers add their codes (crypto and
// TLS status values) as rows.
#include "platform/sys/errortext.h"

namespace qp::sys {
namespace {

// A plain aggregate, so that the table below can be a constant expression, built at compile time
// and read by several threads without a lock.
struct ErrorTextRow {
  // Unsigned, because the COM, cryptographic and TLS values have their top bit set: 0x80090326 is
  // above 0x7FFFFFFF, and the braces of the table would reject it as a narrowing conversion if
  // this were a signed 32-bit type.
  DWORD code;
  // Points at a string literal, which lives as long as the program, so a row owns and frees
  // nothing. It must not be null: SystemErrorText builds a std::string from it, which is undefined
  // for a null pointer.
  const char* text;
};

// Searched from the top, and the first row with the code wins, so a second row for the same code
// would never be reached; look for the number before adding one. Within each group the codes
// ascend for the reader's sake only, as the search does not rely on order. The TLS group has a row
// for every SEC_E_ failure in tls_status.h, so a failure added there needs a row here to have a
// text.
constexpr ErrorTextRow kErrorTexts[] = {
    // Win32
    {2, "No file exists at the given name.\r\n"},
    {3, "No folder exists along the given path.\r\n"},
    {5, "Permission for this operation was refused.\r\n"},
    {6, "The handle passed is not an open handle.\r\n"},
    {8, "The system ran out of memory for this command.\r\n"},
    {13, "The data supplied is malformed.\r\n"},
    {14, "Too little memory was left to finish the operation.\r\n"},
    {32, "Another process holds the file open, so it cannot be used now.\r\n"},
    {80, "A file of that name is already present.\r\n"},
    {86, "The password given is not the right one.\r\n"},
    {87, "An argument passed to the operation is not acceptable.\r\n"},
    {109, "The other end of the pipe has closed it.\r\n"},
    {112, "The disk has no room left.\r\n"},
    {121, "The wait for the semaphore or pipe ran out of time.\r\n"},
    {122, "The buffer given is too small for the result.\r\n"},
    {123, "The file, folder or pipe name is not valid.\r\n"},
    {145, "The folder still holds files or folders.\r\n"},
    {170, "The resource asked for is in use.\r\n"},
    {183, "Something with that name already exists, so it cannot be created.\r\n"},
    {206, "The file name or path is too long.\r\n"},
    {223, "The file is larger than this operation accepts.\r\n"},
    {231, "Every instance of the pipe is busy.\r\n"},
    {232, "The pipe is being closed.\r\n"},
    {267, "The name given is not a folder.\r\n"},
    {1114, "A library failed while setting itself up.\r\n"},
    {1117, "The device failed while data was read from or written to it.\r\n"},
    {1223, "The operation was stopped before it finished.\r\n"},
    {1413, "The index is out of range.\r\n"},
    {1921, "The name leads through too many symbolic links.\r\n"},
    // Winsock
    {10035, "The socket operation cannot finish without waiting; try it again later.\r\n"},
    {10038, "The handle used for a socket operation is not a socket.\r\n"},
    {10040, "The message or line received is longer than the room kept for it.\r\n"},
    {10048, "The local address and port are already taken.\r\n"},
    {10049, "The address requested is not one this machine can use.\r\n"},
    {10050, "The network needed for the socket operation is down.\r\n"},
    {10051, "No route leads to the network of the remote address.\r\n"},
    {10053, "Software on this machine ended the connection.\r\n"},
    {10054, "The remote host reset the connection.\r\n"},
    {10057, "The socket is not connected, so no data can be sent or received.\r\n"},
    {10060, "The remote side did not answer in time.\r\n"},
    {10061, "The remote machine refused the connection.\r\n"},
    {10065, "No route leads to the remote host.\r\n"},
    {11001, "The host name could not be found.\r\n"},
    {11004, "The name is known but has no address of the requested kind.\r\n"},
    // COM
    {0x8000FFFF, "The operation failed in a way it was not written to expect.\r\n"},
    {0x8001010E, "Another thread is inside this object; the call was refused.\r\n"},
    // Cryptographic providers and certificates
    {0x80090002, "The hash object is not valid.\r\n"},
    {0x80090003, "The key is not valid.\r\n"},
    {0x80090004, "The length given does not fit the operation.\r\n"},
    {0x80090005, "The data is not valid for this key or operation.\r\n"},
    {0x80090006, "The signature does not match the signed data.\r\n"},
    {0x80090008, "The algorithm asked for is not one this provider offers.\r\n"},
    {0x80090009, "The flags passed are not valid.\r\n"},
    {0x8009000A, "The type asked for is not valid.\r\n"},
    {0x8009000B, "The key cannot be used in its present state.\r\n"},
    {0x8009000C, "The hash cannot be used in its present state.\r\n"},
    {0x8009000D, "The key does not exist.\r\n"},
    {0x8009000E, "The provider ran out of memory.\r\n"},
    {0x8009000F, "The object already exists.\r\n"},
    {0x80090016, "The key set does not exist.\r\n"},
    {0x80090017, "No provider of that type is known.\r\n"},
    {0x80090019, "The key set has not been set up.\r\n"},
    {0x8009001B, "The provider's type differs from the one asked for.\r\n"},
    {0x8009001D, "The provider could not be started.\r\n"},
    {0x8009001F, "A key set argument is not valid.\r\n"},
    {0x80090020, "The provider failed inside.\r\n"},
    // TLS channel
    {0x80090304, "The secure channel failed inside while talking to the server.\r\n"},
    {0x80090317, "The server has closed the secure channel.\r\n"},
    {0x80090318, "The secure channel received an incomplete message.\r\n"},
    {0x80090322, "The server's certificate was issued to another name.\r\n"},
    {0x80090325, "The server's certificate chain ends at a root that is not trusted.\r\n"},
    {0x80090326, "The server sent a message the secure channel does not accept.\r\n"},
    {0x80090327, "The server's certificate could not be accepted.\r\n"},
    {0x80090328, "The server's certificate is outside its validity period.\r\n"},
    {0x80090330, "Data received on the secure channel could not be decrypted.\r\n"},
    {0x80090349, "The server's certificate is not meant for this use.\r\n"},
    {0x80092004, "No object or property was found.\r\n"},
    {0x80092005, "The object or property is already present.\r\n"},
    {0x8009200A, "The message is not of the type the operation expects.\r\n"},
    {0x8009200C, "No certificate with a private key able to decrypt the message was found.\r\n"},
    {0x8009310B, "The data is not in the expected encoded form.\r\n"},
    {0x800B0101, "A certificate of the chain is outside its validity period.\r\n"},
    {0x800B0109, "The certificate chain ends at a root certificate that is not trusted.\r\n"},
    {0x800B010A, "The certificate chain could not be built to a trusted root.\r\n"},
};

}  // namespace

// Walks the table row by row and returns a copy that the caller owns. Code 10061, for example,
// passes all the Win32 rows and stops in the Winsock group. The thread's last-error value is
// neither read nor changed.
std::string SystemErrorText(DWORD code) {
  for (const ErrorTextRow& row : kErrorTexts) {
    // The whole 32-bit value must match. An HRESULT that wraps a Win32 code does not find that
    // code's row: 0x80070005 carries 5 in its low half but is not equal to 5, so a caller has to
    // unwrap it before asking.
    if (row.code == code) return row.text;
  }
  // No generic sentence stands in for an unknown code. Success (0) has no row either and ends
  // here, so a caller that shows the text has to allow for an empty string.
  return {};
}

}  // namespace qp::sys
