#pragma once

// The receiver's product kind, as the server information gives it (ServerInfo), the
// connect result carries it and the session keeps it (ReceiverSession::productType).
enum ReceiverProductType : short {
    ProductUnknown = -1, // no server information was read
    ProductB2B = 0,      // a business receiver
    ProductB2C = 1,      // a consumer receiver
    ProductLite = 2,     // "lite" 1
    ProductFeatureV2 = 3 // "versionFeature" 2
};
