module gobvec

go 1.19
