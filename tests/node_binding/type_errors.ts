// What the declarations must refuse: each line below is a type error, and tsc
// fails if any of them is not.
import { HttpClient, PoolDisplayStatusKind, SdkError, SandboxServiceBuilder, VelmoraClient } from 'velmora-sdk';

declare const client: VelmoraClient;

// @ts-expect-error objects come from their constructors, never from new
new VelmoraClient();
// @ts-expect-error operations take camelCase names
client.list_namespaces();
// @ts-expect-error every operation returns a Promise
const names: string[] = client.listNamespaces();
// @ts-expect-error the options object holds an AbortSignal
client.listNamespaces({ signal: 5 });
// @ts-expect-error a required record field cannot be left out
client.createNamespace(undefined);
// @ts-expect-error plain enums are string-literal unions
const kind: PoolDisplayStatusKind = 'NoSuchKind';
// @ts-expect-error an error enum is only thrown as one of its variants
new SdkError();
// @ts-expect-error a variant's fields are typed
new SdkError.Status({ operation: 'x', status: '404', body: '' });
// @ts-expect-error an HttpClient's execute is required
const http: HttpClient = {};
// @ts-expect-error builders take typed values
new SandboxServiceBuilder().targetPort('8080');

export { names, kind, http };
