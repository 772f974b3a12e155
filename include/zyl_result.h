/* Result codes shared by every engine function. 0 is success. */
#ifndef ZYL_RESULT_H
#define ZYL_RESULT_H

enum zylResult {
  zylOK = 0,
  zylErrClassNotUsable = 1010,      /* profile class not usable for the operation */
  zylErrMalformed = 1020,           /* malformed profile or tag, unknown curve type or intent */
  zylErrOpenMode = 1025,            /* operation not allowed in the profile's open mode */
  zylErrAccessMode = 1027,          /* bad access mode */
  zylErrLocation = 1030,            /* invalid profile location */
  zylErrDescriptorVersion = 1032,   /* descriptor version too new */
  zylErrVersion = 1035,             /* profile or private version not supported */
  zylErrXformKind = 1040,           /* transform kind does not allow the call */
  zylErrPixelCount = 1060,          /* result bitmap pixel count differs from the source */
  zylErrPixmap = 1070,              /* pixmap record does not fit the transform */
  zylErrChannelCount = 1080,        /* colour space without a known channel count */
  zylErrOperationIndex = 1090,      /* operation index out of range */
  zylErrBadArgument = 1100,
  zylErrNoMemory = 1105,
  zylErrGrow = 1110,                /* growing a buffer failed */
  zylErrMissing = 1115,             /* internal object, state or table missing */
  zylErrMappingKind = 1120,         /* unsupported mapping or table kind */
  zylErrFile = 1130,
  zylErrTagNotFound = 1160,
  zylErrPrivateTableType = 1165,    /* private operation table of unexpected type */
  zylErrUnsupported = 1180,         /* option, kind or layout not supported */
  zylErrGridTooCoarse = 1190,
  zylErrCancelled = 1200,           /* cancelled by the progress callback, or data of unexpected shape */
  zylErrNoXform = 1220,             /* null transform or kernel state */
  zylErrMappingCount = 1230,
  zylErrListFull = 1240,            /* operation or item list full */
  zylErrNoProfile = 1260,
  zylErrSequenceNotFound = 1270,
  zylErrPrivateTable = 1280,        /* private operation table unreadable */
  zylErrPrivateKind = 1290,         /* private operation kind not supported */
  zylErrTagExists = 1300,
  zylErrPrivateInfo = 1400,         /* private information tag corrupt */
  zylErrEngineVersion = 1410,       /* requested engine version too new */
  zylErrBufferTooSmall = 1420,
  zylErrNotImplemented = 1430,
  zylErrChainTooShort = 1510,       /* chain too short to compose or sample */
  zylErrMappingAbsent = 1515,
  zylErrNameNotFound = 1550,
  zylErrIndexRange = 1600,
  zylErrShortTag = 1650,            /* tag data shorter than its counts */
  zylErrSingular = 1660,
  zylErrNoContext = 1680            /* no context, or global context already initialised */
};

#endif
