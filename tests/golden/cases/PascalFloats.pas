unit Values;

// The declarations of PascalFloats.dcu (format generation 5) as Pascal source;
// the code of its routines is not recovered: their bodies are empty.

interface

type
  // type Single: not written: the compiler's own type Single

  // type Real48: not written: the compiler's own type Real48

  // type Double: not written: the compiler's own type Double

  Real = Double;

  Currency = Double;

  Comp = Double;

  // type Extended: not written: the compiler's own type Extended

  TMoney = Double;

  // type TWide: not written: a real type of an unknown kind

const
  SingleOneAndHalf = 1.5;
  SingleTenth = 0.100000001490116119385;
  Real48OneAndHalf = 1.5;
  Real48MinusTwoAndHalf = -2.5;
  Real48Zero = 0.0;
  DoublePi = 3.141592653589793116;
  DoubleHuge = 1.0000000000000000525e+300;
  DoubleTiny = -1.2500000000000000599e-05;
  DoubleMillion = 1234567.0;
  RealTwoAndHalf = 2.5;
  CurrencyOneAndHalf = 1.5;
  CurrencyMinusOne = -1.0;
  CompBig = 123456789012.0;
  ExtendedOne = 1.0;
  ExtendedMinusThreeQuarters = -0.75;
  // const ExtendedInfinity: not written: a real number that is not finite
  // const ExtendedNaN: not written: a real number that is not finite
  // const OfMoney: not written: bytes its type does not show
  // const OfWide: not written: bytes its type does not show
  // const TooShort: not written: bytes its type does not show
  InMemory: Double = 0.5;
  UnnamedDouble = 0.25;
  UnnamedComp = -42.0;
  UnnamedCurrency = 5.04;
  // const UnnamedOther: not written: bytes its type does not show
  UnnamedInMemory: Currency = 2.5;
  ExtendedForCurrency = 5.04;
  ExtendedForNamedCurrency = 1.5;
  ExtendedForDouble = 1.5;
  ExtendedForSingle = -0.75;
  ExtendedForComp = -42.0;
  // const ExtendedForMoney: not written: bytes its type does not show

implementation

end.
